// Values of one registry key as the policy watch reads and writes them: text and DWORD
// values by name, every value of a list key, and deleting a value. view32 false is the
// 64-bit view (KEY_WOW64_64KEY), whatever view this build would see on its own; true is
// the 32-bit view (KEY_WOW64_32KEY). Texts are UTF-8, read and written with the wide registry
// functions, so a value keeps every character whatever the system's code page. Like the settings
// store it never throws: a failure is a Windows error code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "settings/registry_view.h"

namespace quillfence {

enum class ValueRoot { kCurrentUser, kLocalMachine };

struct NamedValue {
  std::string name;
  std::string text;
  bool operator==(const NamedValue&) const = default;
};

class RegistryKey {
 public:
  // Opens an existing key for reading; false (and nothing held) when it cannot be opened.
  bool Open(ValueRoot root, const std::string& path, bool view32);
  bool open() const { return handle_ != nullptr; }

  // A value as text: texts as they are, a DWORD as its decimal number, a list of texts
  // joined by line ends; any other type as its bytes in hexadecimal. nullopt when the
  // value does not exist or cannot be read.
  std::optional<std::string> Read(const std::string& name) const;
  // Every value of the key, by name, in the registry's order.
  std::vector<NamedValue> List() const;

 private:
  OwnedKey handle_;
};

// Writes a text (REG_SZ) or a DWORD value, creating the key when missing; deletes a value
// (a missing one is no failure). 0 on success, otherwise the Windows error code.
std::int32_t WriteTextValue(ValueRoot root, const std::string& path, bool view32,
                            const std::string& name, const std::string& text);
std::int32_t WriteNumberValue(ValueRoot root, const std::string& path, bool view32,
                              const std::string& name, std::uint32_t number);
std::int32_t DeleteValue(ValueRoot root, const std::string& path, bool view32,
                         const std::string& name);

// The Windows error code of a refused access, for callers that tell the user why.
inline constexpr std::int32_t kAccessDenied = 5;

}  // namespace quillfence
