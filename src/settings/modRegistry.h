// The settings store: read, write and delete single settings in the registry or in an
// INI file, chosen by one location text. It keeps nothing between calls and never throws
// to its caller: every operation returns a status (0 done, 99 location did not resolve,
// otherwise the Windows error code of the registry call that failed). Registry locations
// are reached through the given view; INI files have none. The registry is read and
// written through RegistryKey; what is the store's own is the location texts, the type
// letters and how a SettingValue converts to and from the bytes it stores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <optional>
#include <variant>

#include "settings/kept_key.h"
#include "settings/registry_key.h"
#include "settings/registry_location.h"
#include "settings/registry_view.h"

namespace quillfence {

// A value to write, a default, or a value read: nothing (null), a text, a boolean, a
// whole number, or a number with a fraction (rounded half to even when a whole number
// is asked for).
using SettingValue = std::variant<std::monostate, std::string, bool, std::int32_t, double>;

inline constexpr std::int32_t kStatusDone = 0;
inline constexpr std::int32_t kStatusNoLocation = 99;

// Root handle values; 1 marks an existing INI file, 0 an invalid location.
inline constexpr std::uint32_t kRootIniFile = 1;
inline constexpr std::uint32_t kRootInvalid = 0;

std::uint32_t ResolveRoot(const std::string& location);

std::int32_t ReadSetting(const std::string& location, const std::string& keyPath,
                         const std::string& valueName, const std::string& typeLetter,
                         const SettingValue& defaultValue, SettingValue& output,
                         RegistryView view = RegistryView::kDefault);

std::int32_t WriteSetting(const std::string& location, const std::string& keyPath,
                          const std::string& valueName, const std::string& typeLetter,
                          const SettingValue& value, RegistryView view = RegistryView::kDefault);

std::int32_t DeleteRegKey(const std::string& location, const std::string& parentPath,
                          const std::string& subkeyName,
                          RegistryView view = RegistryView::kDefault);

// The same for a registry key named by its location, for the program's own callers.
std::int32_t ReadSetting(const RegistryLocation& key, const std::string& valueName,
                         const std::string& typeLetter, const SettingValue& defaultValue,
                         SettingValue& output);
std::int32_t WriteSetting(const RegistryLocation& key, const std::string& valueName,
                          const std::string& typeLetter, const SettingValue& value);
std::string ReadText(const RegistryLocation& key, const std::string& valueName,
                     const std::string& defaultText);
bool ReadBool(const RegistryLocation& key, const std::string& valueName, bool defaultValue);

// A setting of a key the caller keeps open (such as a KeptKey's), read as ReadSetting
// reads it; the registry's status, ERROR_KEY_DELETED included.
std::int32_t ReadKeySetting(const RegistryKey& key, const std::string& valueName,
                            const std::string& typeLetter, const SettingValue& defaultValue,
                            SettingValue& output);

// Many settings of one key through one opening of it, read and written as ReadSetting and
// WriteSetting do: for a caller that reads or writes a whole record at once. Opened for
// writing, the key is created when missing. When the opening failed, every call returns
// its status and reads deliver the default.
class SettingsSession {
 public:
  enum class Mode { kRead, kWrite };
  SettingsSession(const RegistryLocation& key, Mode mode);

  std::int32_t status() const { return status_; }
  std::int32_t Read(const std::string& valueName, const std::string& typeLetter,
                    const SettingValue& defaultValue, SettingValue& output) const;
  std::int32_t Write(const std::string& valueName, const std::string& typeLetter,
                     const SettingValue& value);
  std::string ReadText(const std::string& valueName, const std::string& defaultText) const;
  bool ReadBool(const std::string& valueName, bool defaultValue) const;

 private:
  RegistryKey key_;
  std::int32_t status_ = 0;
};

// Conversions of the store ("True"/"False" for booleans, banker's rounding, the
// -32768..32767 range for numbers). An empty optional means the value does not convert.
std::optional<std::string> SettingAsText(const SettingValue& value);
std::optional<bool> SettingAsBool(const SettingValue& value);
std::optional<std::int16_t> SettingAsNumber(const SettingValue& value);

// Convenience for callers that only want the value: ReadSetting with letter "S" or "B",
// the output converted to text or boolean.
std::string ReadText(const std::string& location, const std::string& keyPath,
                     const std::string& valueName, const std::string& defaultText,
                     RegistryView view = RegistryView::kDefault);
bool ReadBool(const std::string& location, const std::string& keyPath, const std::string& valueName,
              bool defaultValue);

// What ReadText gives for each of `count` values of one key, with the key opened once and
// one buffer for all the values: for a caller that reads the same few values many times a
// second. texts[i] receives the text of valueNames[i].
void ReadTexts(const std::string& location, const std::string& keyPath,
               const char* const* valueNames, std::size_t count, const std::string& defaultText,
               std::string* texts);
// The same for a registry key kept open between calls. Returns 0, ERROR_FILE_NOT_FOUND
// when the key does not exist, or the first other failure of opening the key or reading a
// value (a value that does not exist is none): a caller that must tell a missing value
// from one it may not read looks at it.
std::int32_t ReadTexts(KeptKey& key, const char* const* valueNames, std::size_t count,
                       const std::string& defaultText, std::string* texts);

// What ReadText gives for a location that is an INI file, for a caller that has already
// resolved iniPath to one. Every call reads and parses the whole file again: a caller
// that reads many values loads the file once with IniFile::Load and asks it. ReadSetting
// reads INI text through this same function.
std::string ReadIniText(const std::string& iniPath, const std::string& section,
                        const std::string& key, const std::string& defaultText);

}  // namespace quillfence
