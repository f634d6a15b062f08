// An open registry key, the one owner of a key handle in the program, and what the
// program does with a key: open or create it, read a value (its type and bytes, its text,
// a 16-bit boolean, a number), list its values or subkeys, take its stamp, write and
// delete values, delete a subkey with all below it. Every call answers the registry's
// status (0, or the Windows error code) instead of throwing; only running out of memory
// throws. Texts are UTF-8, passed to the wide functions, so a value keeps every character
// whatever the system's code page.
//
// A key remembers the view it was reached through: keys opened below it and subkeys
// deleted from it are in the same view.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "settings/registry_location.h"
#include "settings/registry_values.h"
#include "settings/registry_view.h"

// What windows.h calls an HKEY is a pointer to this type. Declared here, the engine's
// headers can hold keys without seeing windows.h.
struct HKEY__;

namespace quillfence {

// What a key looks like without reading its values: when it was last written (FILETIME,
// 100 ns units), how long ago that was by the system clock (0 when the time lies ahead),
// and how many values it holds. Setting or deleting a value writes the key.
struct KeyStamp {
  std::uint64_t lastWrite = 0;
  std::uint64_t age = 0;
  std::uint32_t values = 0;
};

class RegistryKey {
 public:
  // What a key is opened for: the registry's own access bits, combined with |.
  static constexpr std::uint32_t kQueryValues = 0x0001;
  static constexpr std::uint32_t kSetValues = 0x0002;
  static constexpr std::uint32_t kCreateSubkeys = 0x0004;
  static constexpr std::uint32_t kListSubkeys = 0x0008;
  static constexpr std::uint32_t kNotify = 0x0010;
  static constexpr std::uint32_t kDelete = 0x00010000;

  RegistryKey() = default;
  RegistryKey(RegistryKey&& other) noexcept;
  RegistryKey& operator=(RegistryKey&& other) noexcept;
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  ~RegistryKey();

  // Opens an existing key; Create makes it, and whatever of its path is missing. `root` is
  // a root's handle value (RootValue). The key held before is closed first; after a
  // failure nothing is held.
  std::int32_t Open(std::int32_t root, const std::string& path, RegistryView view,
                    std::uint32_t access);
  std::int32_t Open(const RegistryLocation& location, std::uint32_t access);
  // A key below `base`, in base's view.
  std::int32_t Open(const RegistryKey& base, const std::string& path, std::uint32_t access);
  std::int32_t Create(std::int32_t root, const std::string& path, RegistryView view,
                      std::uint32_t access);
  std::int32_t Create(const RegistryLocation& location, std::uint32_t access);
  // Closes the key now, with the registry's answer (0 when nothing was held).
  std::int32_t Close();

  explicit operator bool() const { return key_ != nullptr; }
  HKEY__* get() const { return key_; }

  // A value's type and bytes, whole. The size of `value.bytes` on entry is the room of the
  // first query (at least one byte is given, so that the query reads rather than only
  // measures), so a caller that reads many values passes one buffer along. A value that
  // another program makes longer between two queries is asked for again with its new
  // size, a few times, rather than read as missing or chased for ever (then
  // ERROR_MORE_DATA). On failure `value` holds nothing of use.
  std::int32_t Read(const std::string& name, TypedValue& value) const;
  // The same, nullopt unless the status is 0.
  std::int32_t Read(const std::string& name, std::optional<TypedValue>& value) const;
  // A value as TypedValueText reads it.
  std::int32_t ReadText(const std::string& name, std::optional<std::string>& text) const;
  // A value of at most two bytes as a 16-bit boolean (true when both bytes are 0xFF), and
  // one of at most four bytes as a little-endian number, the bytes it lacks taken as zeros;
  // whatever the value's type. A longer value answers ERROR_MORE_DATA, and the output is
  // left as it was after any failure.
  std::int32_t ReadFlag(const std::string& name, bool& flag) const;
  std::int32_t ReadNumber(const std::string& name, std::int32_t& number) const;

  // Every value (name, text and typed bytes) in the registry's order; an item that keeps
  // growing under the reader is passed over after a few tries rather than chased for
  // ever. Every subkey name in the registry's index order; a name too long for a key (an
  // odd entry Windows itself would refuse) is passed over, so that it does not hide the
  // names after it. After a failure what was listed before it stays.
  std::int32_t ListValues(std::vector<NamedValue>& values) const;
  std::int32_t ListSubkeys(std::vector<std::string>& names) const;
  std::int32_t Stamp(KeyStamp& stamp) const;

  // A value written with its type and bytes exactly; a text as REG_SZ with its NUL, a
  // number as REG_DWORD, a 16-bit boolean as two REG_BINARY bytes (0xFFFF or 0).
  std::int32_t Write(const std::string& name, const TypedValue& value);
  std::int32_t WriteText(const std::string& name, const std::string& text);
  std::int32_t WriteNumber(const std::string& name, std::uint32_t number);
  std::int32_t WriteFlag(const std::string& name, bool flag);
  // Deleting what does not exist is no failure. A subkey goes with everything below it
  // (the key needs kCreateSubkeys).
  std::int32_t DeleteValue(const std::string& name);
  std::int32_t DeleteSubkey(const std::string& name);

 private:
  HKEY__* key_ = nullptr;
  RegistryView view_ = RegistryView::kDefault;
};

// One call on the key at a location, opened for it and closed again: writes create the
// key when missing; a key that does not exist holds no values, and deleting from it is
// no failure. 0 on success, otherwise the Windows error code.
std::int32_t ListValues(const RegistryLocation& location, std::vector<NamedValue>& values);
std::int32_t WriteTypedValue(const RegistryLocation& location, const std::string& name,
                             const TypedValue& value);
std::int32_t WriteTextValue(const RegistryLocation& location, const std::string& name,
                            const std::string& text);
std::int32_t WriteNumberValue(const RegistryLocation& location, const std::string& name,
                              std::uint32_t number);
std::int32_t DeleteValue(const RegistryLocation& location, const std::string& name);
std::int32_t DeleteKey(const RegistryLocation& parent, const std::string& name);

}  // namespace quillfence
