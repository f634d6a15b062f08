// Values of one registry key as the watched places read and write them: text and DWORD
// values by name, every value of a list key, and deleting a value; in the view the
// location names. Texts are UTF-8, read and written with the wide registry functions, so a
// value keeps every character whatever the system's code page. Like the settings store it
// never throws: a failure is a Windows error code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "settings/registry_location.h"

namespace quillfence {

// A value as the registry holds it: its type (REG_SZ, REG_BINARY, ...) and its bytes.
struct TypedValue {
  std::uint32_t type = 0;
  std::string bytes;
  bool operator==(const TypedValue&) const = default;
};

// The text a value reads as (RegistryKey::Read), and the name of a type ("REG_BINARY").
std::string TypedValueText(const TypedValue& value);
std::string TypeName(std::uint32_t type);

struct NamedValue {
  std::string name;
  std::string text;
  // A value item as the registry holds it, which an undo writes back; none for a subkey
  // name and for an item of an earlier build's record.
  std::optional<TypedValue> typed = std::nullopt;
  bool operator==(const NamedValue&) const = default;
};

class RegistryKey {
 public:
  // Opens an existing key for reading; false (and nothing held) when it cannot be opened.
  bool Open(const RegistryLocation& location);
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

// The same on a key handle (an HKEY) that the caller holds, with the registry's status:
// ERROR_KEY_DELETED tells a caller that keeps keys open to open it again.
std::int32_t ReadValueText(void* key, const std::string& name, std::optional<std::string>& text);
std::int32_t ListValues(void* key, std::vector<NamedValue>& values);
// A value with its type and bytes, as they are; nullopt unless the status is 0.
std::int32_t ReadTypedValue(void* key, const std::string& name, std::optional<TypedValue>& value);

// Writes a text (REG_SZ) or a DWORD value, creating the key when missing; deletes a value
// (a missing one is no failure). 0 on success, otherwise the Windows error code.
std::int32_t WriteTextValue(const RegistryLocation& location, const std::string& name,
                            const std::string& text);
std::int32_t WriteNumberValue(const RegistryLocation& location, const std::string& name,
                              std::uint32_t number);
std::int32_t DeleteValue(const RegistryLocation& location, const std::string& name);
// Writes a value back exactly: its type and its bytes.
std::int32_t WriteTypedValue(const RegistryLocation& location, const std::string& name,
                             const TypedValue& value);

// What a key looks like without reading its values: when it was last written (FILETIME,
// 100 ns units), how long ago that was by the system clock (0 when the time lies ahead),
// and how many values it holds. Setting or deleting a value writes the key.
struct KeyStamp {
  std::uint64_t lastWrite = 0;
  std::uint64_t age = 0;
  std::uint32_t values = 0;
};
// The stamp of a key handle (an HKEY) that the caller holds, with the registry's status.
std::int32_t ReadKeyStamp(void* key, KeyStamp& stamp);

// The Windows error code of a refused access, for callers that tell the user why.
inline constexpr std::int32_t kAccessDenied = 5;
// What a value or key that does not exist answers.
inline constexpr std::int32_t kNotFound = 2;

// The system's description of a Windows error code, on one line without its final full
// stop; empty when the system has none.
std::string WindowsErrorText(std::int32_t status);

}  // namespace quillfence
