#include "settings/modRegistry.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

#include "settings/ini_file.h"
#include "win/strings.h"
#include "win/text.h"
#include "win/unique.h"

namespace quillfence {
namespace {

struct NamedRoot {
  const char* name;
  std::uint32_t handle;
};

// Searched in this order; the first match wins.
constexpr NamedRoot kRootNames[] = {
    {"HKCU", 0x80000001}, {"HKLM", 0x80000002}, {"HKU", 0x80000003},
    {"HKDD", 0x80000006}, {"HKCC", 0x80000005}, {"HKCR", 0x80000000},
};

enum class Kind { kNone, kText, kBool, kNumber };

Kind KindOf(const std::string& typeLetter) {
  std::string upper = ToUpperAscii(typeLetter);
  if (upper == "S") return Kind::kText;
  if (upper == "B") return Kind::kBool;
  if (upper == "D") return Kind::kNumber;
  return Kind::kNone;
}

// A number written as text: optional blanks and sign, decimal digits with an optional
// fraction and exponent. Hexadecimal, "inf" and "nan" are no numbers here.
std::optional<double> ParseNumberText(const std::string& text) {
  std::string trimmed = TrimBlanks(text);
  const char* first = trimmed.data();
  const char* last = first + trimmed.size();
  bool negative = false;
  if (first != last && (*first == '+' || *first == '-')) {
    negative = *first == '-';
    ++first;
  }
  if (first == last || !(std::isdigit(static_cast<unsigned char>(*first)) || *first == '.')) {
    return std::nullopt;
  }
  double number = 0;
  auto [end, error] = std::from_chars(first, last, number, std::chars_format::general);
  if (error != std::errc() || end != last) return std::nullopt;
  return negative ? -number : number;
}

// Half-way cases go to the even neighbour, independent of the FPU rounding mode.
double RoundHalfEven(double value) {
  double lower = std::floor(value);
  double fraction = value - lower;
  if (fraction > 0.5) return lower + 1;
  if (fraction < 0.5) return lower;
  return std::fmod(lower, 2.0) == 0 ? lower : lower + 1;
}

// A text value as read with the wide functions. String types hold UTF-16 (a terminating
// NUL is dropped, a missing one is not invented); any other type is taken byte by byte
// through the fixed table, its last byte standing for the terminator as it always has.
std::string StoredText(const TypedValue& value) {
  const std::uint32_t type = value.type;
  if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
    std::wstring wide(value.bytes.size() / sizeof(wchar_t), L'\0');
    std::memcpy(wide.data(), value.bytes.data(), wide.size() * sizeof(wchar_t));
    if (!wide.empty() && wide.back() == L'\0') wide.pop_back();
    return Narrow(wide);
  }
  return CipherToStored(std::string_view(value.bytes.data(), value.bytes.size() - 1));
}

std::string NumberText(double value) {
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc() ? std::string(buffer, end) : std::string();
}

}  // namespace

std::uint32_t ResolveRoot(const std::string& location) {
  std::string upper = ToUpperAscii(location);
  for (const NamedRoot& root : kRootNames) {
    if (upper == root.name) return root.handle;
  }
  // Only an ordinary file counts: a hidden or system file or a folder is no INI location.
  WIN32_FIND_DATAW data;
  UniqueFind find(::FindFirstFileW(Widen(location).c_str(), &data));
  if (!find) return kRootInvalid;
  constexpr DWORD kNotOrdinary =
      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY;
  do {
    if ((data.dwFileAttributes & kNotOrdinary) == 0) return kRootIniFile;
  } while (::FindNextFileW(find.get(), &data));
  return kRootInvalid;
}

std::optional<std::string> SettingAsText(const SettingValue& value) {
  if (auto* text = std::get_if<std::string>(&value)) return *text;
  if (auto* flag = std::get_if<bool>(&value)) return *flag ? "True" : "False";
  if (auto* number = std::get_if<std::int32_t>(&value)) return std::to_string(*number);
  if (auto* real = std::get_if<double>(&value)) return NumberText(*real);
  return std::nullopt;
}

std::optional<bool> SettingAsBool(const SettingValue& value) {
  if (auto* flag = std::get_if<bool>(&value)) return *flag;
  if (auto* number = std::get_if<std::int32_t>(&value)) return *number != 0;
  if (auto* real = std::get_if<double>(&value)) return *real != 0;
  if (auto* text = std::get_if<std::string>(&value)) {
    if (*text == "True") return true;
    if (*text == "False") return false;
    if (auto number = ParseNumberText(*text)) return *number != 0;
  }
  return std::nullopt;
}

std::optional<std::int16_t> SettingAsNumber(const SettingValue& value) {
  std::optional<double> number;
  if (auto* whole = std::get_if<std::int32_t>(&value)) number = *whole;
  if (auto* real = std::get_if<double>(&value)) number = *real;
  if (auto* flag = std::get_if<bool>(&value)) number = *flag ? -1 : 0;
  if (auto* text = std::get_if<std::string>(&value)) number = ParseNumberText(*text);
  if (!number || !std::isfinite(*number)) return std::nullopt;
  double rounded = RoundHalfEven(*number);
  if (rounded < -32768 || rounded > 32767) return std::nullopt;
  return static_cast<std::int16_t>(rounded);
}

namespace {

// The store reads a key for its values, and writes it with the right to make subkeys too.
constexpr std::uint32_t kReadAccess = RegistryKey::kQueryValues;
constexpr std::uint32_t kWriteAccess = RegistryKey::kCreateSubkeys | RegistryKey::kSetValues;

// A setting of an open key, read as ReadSetting reads it from the registry.
std::int32_t ReadFromKey(const RegistryKey& key, const std::string& valueName, Kind kind,
                         SettingValue& output) {
  switch (kind) {
    case Kind::kText: {
      // A zero-byte value reads as nothing, and the default stays.
      TypedValue value;
      const std::int32_t status = key.Read(valueName, value);
      if (status == ERROR_SUCCESS && !value.bytes.empty()) output = StoredText(value);
      return status;
    }
    case Kind::kBool: {
      bool flag = false;
      const std::int32_t status = key.ReadFlag(valueName, flag);
      if (status == ERROR_SUCCESS) output = flag;
      return status;
    }
    case Kind::kNumber: {
      std::int32_t number = 0;
      const std::int32_t status = key.ReadNumber(valueName, number);
      if (status == ERROR_SUCCESS) output = number;
      return status;
    }
    case Kind::kNone:
      break;
  }
  return ERROR_SUCCESS;
}

// A setting written to an open key. A value that does not convert is not written, which
// is no failure: the key is there.
std::int32_t WriteToKey(RegistryKey& key, const std::string& valueName, Kind kind,
                        const SettingValue& value) {
  switch (kind) {
    case Kind::kText: {
      std::optional<std::string> text = SettingAsText(value);
      return text ? key.WriteText(valueName, *text) : ERROR_SUCCESS;
    }
    case Kind::kBool: {
      std::optional<bool> flag = SettingAsBool(value);
      return flag ? key.WriteFlag(valueName, *flag) : ERROR_SUCCESS;
    }
    case Kind::kNumber: {
      std::optional<std::int16_t> number = SettingAsNumber(value);
      if (!number) return ERROR_SUCCESS;
      return key.WriteNumber(valueName, static_cast<std::uint32_t>(std::int32_t{*number}));
    }
    case Kind::kNone:
      break;
  }
  return ERROR_SUCCESS;
}

// One setting through its own opening of the key; a key that was read or written is closed
// with the registry's answer.
std::int32_t ReadRegistrySetting(std::int32_t root, const std::string& keyPath, RegistryView view,
                                 const std::string& valueName, Kind kind, SettingValue& output) {
  RegistryKey key;
  std::int32_t status = key.Open(root, keyPath, view, kReadAccess);
  if (status == ERROR_SUCCESS) status = ReadFromKey(key, valueName, kind, output);
  return status == ERROR_SUCCESS ? key.Close() : status;
}

std::int32_t WriteRegistrySetting(std::int32_t root, const std::string& keyPath, RegistryView view,
                                  const std::string& valueName, Kind kind,
                                  const SettingValue& value) {
  RegistryKey key;
  std::int32_t status = key.Create(root, keyPath, view, kWriteAccess);
  if (status == ERROR_SUCCESS) status = WriteToKey(key, valueName, kind, value);
  return status == ERROR_SUCCESS ? key.Close() : status;
}

}  // namespace

std::int32_t ReadSetting(const std::string& location, const std::string& keyPath,
                         const std::string& valueName, const std::string& typeLetter,
                         const SettingValue& defaultValue, SettingValue& output,
                         RegistryView view) {
  output = defaultValue;
  std::uint32_t root = ResolveRoot(location);
  if (root == kRootInvalid) return kStatusNoLocation;
  Kind kind = KindOf(typeLetter);

  if (root == kRootIniFile) {
    // Only text is delivered from an INI file; other kinds keep the caller's default.
    if (kind != Kind::kText) return kStatusDone;
    std::optional<std::string> defaultText = SettingAsText(defaultValue);
    if (!defaultText) return kStatusNoLocation;
    output = ReadIniText(location, keyPath, valueName, *defaultText);
    return kStatusDone;
  }
  return ReadRegistrySetting(static_cast<std::int32_t>(root), keyPath, view, valueName, kind,
                             output);
}

std::int32_t ReadSetting(const RegistryLocation& key, const std::string& valueName,
                         const std::string& typeLetter, const SettingValue& defaultValue,
                         SettingValue& output) {
  output = defaultValue;
  return ReadRegistrySetting(RootValue(key.root), key.path, key.view, valueName, KindOf(typeLetter),
                             output);
}

std::int32_t WriteSetting(const std::string& location, const std::string& keyPath,
                          const std::string& valueName, const std::string& typeLetter,
                          const SettingValue& value, RegistryView view) {
  std::uint32_t root = ResolveRoot(location);
  if (root == kRootInvalid) return kStatusNoLocation;
  Kind kind = KindOf(typeLetter);

  if (root == kRootIniFile) {
    if (kind != Kind::kText) return kStatusNoLocation;
    std::optional<std::string> text = SettingAsText(value);
    if (!text) return kStatusNoLocation;
    ::WritePrivateProfileStringW(Widen(keyPath).c_str(), Widen(valueName).c_str(),
                                 Widen(*text).c_str(), Widen(location).c_str());
    return kStatusDone;
  }
  return WriteRegistrySetting(static_cast<std::int32_t>(root), keyPath, view, valueName, kind,
                              value);
}

std::int32_t WriteSetting(const RegistryLocation& key, const std::string& valueName,
                          const std::string& typeLetter, const SettingValue& value) {
  return WriteRegistrySetting(RootValue(key.root), key.path, key.view, valueName,
                              KindOf(typeLetter), value);
}

std::int32_t DeleteRegKey(const std::string& location, const std::string& parentPath,
                          const std::string& subkeyName, RegistryView view) {
  std::uint32_t root = ResolveRoot(location);
  if (root == kRootInvalid) return kStatusNoLocation;
  // The INI marker is no registry handle; answer as the registry does for one.
  if (root == kRootIniFile) return ERROR_INVALID_HANDLE;
  RegistryKey parent;
  std::int32_t status =
      parent.Open(static_cast<std::int32_t>(root), parentPath, view, RegistryKey::kCreateSubkeys);
  if (status == ERROR_SUCCESS) status = parent.DeleteSubkey(subkeyName);
  return status == ERROR_FILE_NOT_FOUND ? kStatusDone : status;
}

std::int32_t ReadKeySetting(const RegistryKey& key, const std::string& valueName,
                            const std::string& typeLetter, const SettingValue& defaultValue,
                            SettingValue& output) {
  output = defaultValue;
  return ReadFromKey(key, valueName, KindOf(typeLetter), output);
}

SettingsSession::SettingsSession(const RegistryLocation& key, Mode mode) {
  status_ = mode == Mode::kRead ? key_.Open(key, kReadAccess)
                                : key_.Create(key, kWriteAccess | RegistryKey::kQueryValues);
}

std::int32_t SettingsSession::Read(const std::string& valueName, const std::string& typeLetter,
                                   const SettingValue& defaultValue, SettingValue& output) const {
  output = defaultValue;
  if (!key_) return status_;
  return ReadFromKey(key_, valueName, KindOf(typeLetter), output);
}

std::int32_t SettingsSession::Write(const std::string& valueName, const std::string& typeLetter,
                                    const SettingValue& value) {
  if (!key_) return status_;
  return WriteToKey(key_, valueName, KindOf(typeLetter), value);
}

std::string SettingsSession::ReadText(const std::string& valueName,
                                      const std::string& defaultText) const {
  SettingValue output;
  Read(valueName, "S", defaultText, output);
  return SettingAsText(output).value_or(defaultText);
}

bool SettingsSession::ReadBool(const std::string& valueName, bool defaultValue) const {
  SettingValue output;
  Read(valueName, "B", defaultValue, output);
  return SettingAsBool(output).value_or(defaultValue);
}

std::string ReadText(const RegistryLocation& key, const std::string& valueName,
                     const std::string& defaultText) {
  SettingValue output;
  ReadSetting(key, valueName, "S", defaultText, output);
  return SettingAsText(output).value_or(defaultText);
}

bool ReadBool(const RegistryLocation& key, const std::string& valueName, bool defaultValue) {
  SettingValue output;
  ReadSetting(key, valueName, "B", defaultValue, output);
  return SettingAsBool(output).value_or(defaultValue);
}

std::string ReadText(const std::string& location, const std::string& keyPath,
                     const std::string& valueName, const std::string& defaultText,
                     RegistryView view) {
  SettingValue output;
  ReadSetting(location, keyPath, valueName, "S", defaultText, output, view);
  return SettingAsText(output).value_or(defaultText);
}

bool ReadBool(const std::string& location, const std::string& keyPath, const std::string& valueName,
              bool defaultValue) {
  SettingValue output;
  ReadSetting(location, keyPath, valueName, "B", defaultValue, output);
  return SettingAsBool(output).value_or(defaultValue);
}

namespace {

// The values of an open key into texts, each left as it is when nothing is read;
// ERROR_KEY_DELETED when the key has been deleted, otherwise the first failure other than
// a missing value, or 0.
std::int32_t ReadTextsOf(const RegistryKey& key, const char* const* valueNames, std::size_t count,
                         std::string* texts) {
  // One buffer for all the values; most fit in its first room.
  TypedValue value;
  std::int32_t failure = ERROR_SUCCESS;
  for (std::size_t i = 0; i < count; ++i) {
    // Read as ReadSetting reads "S"; nothing read (an error, or no bytes at all) keeps the
    // default.
    value.bytes.resize(512);
    const std::int32_t status = key.Read(valueNames[i], value);
    if (status == ERROR_KEY_DELETED) return status;
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND && failure == ERROR_SUCCESS) {
      failure = status;
    }
    if (status != ERROR_SUCCESS || value.bytes.empty()) continue;
    texts[i] = StoredText(value);
  }
  return failure;
}

}  // namespace

void ReadTexts(const std::string& location, const std::string& keyPath,
               const char* const* valueNames, std::size_t count, const std::string& defaultText,
               std::string* texts) {
  for (std::size_t i = 0; i < count; ++i) texts[i] = defaultText;
  std::uint32_t root = ResolveRoot(location);
  if (root == kRootInvalid) return;
  if (root == kRootIniFile) {
    for (std::size_t i = 0; i < count; ++i) {
      texts[i] = ReadText(location, keyPath, valueNames[i], defaultText);
    }
    return;
  }
  RegistryKey key;
  if (key.Open(static_cast<std::int32_t>(root), keyPath, RegistryView::kDefault, kReadAccess) !=
      ERROR_SUCCESS) {
    return;
  }
  ReadTextsOf(key, valueNames, count, texts);
}

std::int32_t ReadTexts(KeptKey& key, const char* const* valueNames, std::size_t count,
                       const std::string& defaultText, std::string* texts) {
  for (std::size_t i = 0; i < count; ++i) texts[i] = defaultText;
  // A key deleted since the last read is read again under its name, from the defaults.
  return key.Use([&](const RegistryKey& open) {
    for (std::size_t i = 0; i < count; ++i) texts[i] = defaultText;
    return ReadTextsOf(open, valueNames, count, texts);
  });
}

std::string ReadIniText(const std::string& iniPath, const std::string& section,
                        const std::string& key, const std::string& defaultText) {
  return IniFile::Load(iniPath).Get(section, key, defaultText);
}

}  // namespace quillfence
