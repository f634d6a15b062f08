#include "settings/modRegistry.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "settings/ini_file.h"
#include "settings/registry_root.h"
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

// Reads of a text that keeps growing under the reader; beyond this the read fails as the
// registry reported (ERROR_MORE_DATA) instead of chasing a writer for ever.
constexpr int kGrowingValueAttempts = 8;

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
std::string StoredText(DWORD type, const BYTE* data, DWORD size) {
  if (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ) {
    std::wstring wide(size / sizeof(wchar_t), L'\0');
    std::memcpy(wide.data(), data, wide.size() * sizeof(wchar_t));
    if (!wide.empty() && wide.back() == L'\0') wide.pop_back();
    return Narrow(wide);
  }
  return CipherToStored(std::string_view(reinterpret_cast<const char*>(data), size - 1));
}

std::string NumberText(double value) {
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return error == std::errc() ? std::string(buffer, end) : std::string();
}

}  // namespace

HKEY RootHandle(std::int32_t handleValue) {
  // Predefined keys are 32-bit values that Windows sign-extends to pointer width.
  return reinterpret_cast<HKEY>(static_cast<LONG_PTR>(handleValue));
}

void CloseRegistryKey::operator()(void* key) const {
  ::RegCloseKey(static_cast<HKEY>(key));
}

LONG QueryWholeValue(HKEY key, const wchar_t* name, DWORD& type, std::vector<BYTE>& data) {
  if (data.empty()) data.resize(1);
  DWORD size = static_cast<DWORD>(data.size());
  LONG status = ::RegQueryValueExW(key, name, nullptr, &type, data.data(), &size);
  for (int attempt = 0; status == ERROR_MORE_DATA && attempt < kGrowingValueAttempts; ++attempt) {
    data.resize(size);
    status = ::RegQueryValueExW(key, name, nullptr, &type, data.data(), &size);
  }
  if (status == ERROR_SUCCESS) data.resize(size);
  return status;
}

HKEY RootHandle(RegistryRoot root) {
  return root == RegistryRoot::kCurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

REGSAM ViewAccess(RegistryView view) {
  switch (view) {
    case RegistryView::k64Bit:
      return KEY_WOW64_64KEY;
    case RegistryView::k32Bit:
      return KEY_WOW64_32KEY;
    case RegistryView::kDefault:
      break;
  }
  return 0;
}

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

// A setting of an open key, read as ReadSetting reads it from the registry.
LONG ReadFromKey(HKEY key, const std::string& valueName, Kind kind, SettingValue& output) {
  const std::wstring name = Widen(valueName);
  DWORD type = 0;
  LONG status = ERROR_SUCCESS;
  switch (kind) {
    case Kind::kText: {
      // A zero-byte value reads as nothing, and the default stays.
      std::vector<BYTE> data;
      status = QueryWholeValue(key, name.c_str(), type, data);
      if (status != ERROR_SUCCESS) return status;
      if (data.empty()) return ERROR_SUCCESS;
      output = StoredText(type, data.data(), static_cast<DWORD>(data.size()));
      break;
    }
    case Kind::kBool: {
      BYTE data[2] = {0, 0};
      DWORD size = sizeof data;
      status = ::RegQueryValueExW(key, name.c_str(), nullptr, &type, data, &size);
      if (status != ERROR_SUCCESS) return status;
      output = data[0] == 0xFF && data[1] == 0xFF;
      break;
    }
    case Kind::kNumber: {
      BYTE data[4] = {0, 0, 0, 0};
      DWORD size = sizeof data;
      status = ::RegQueryValueExW(key, name.c_str(), nullptr, &type, data, &size);
      if (status != ERROR_SUCCESS) return status;
      output = static_cast<std::int32_t>(
          static_cast<std::uint32_t>(data[0]) | static_cast<std::uint32_t>(data[1]) << 8 |
          static_cast<std::uint32_t>(data[2]) << 16 | static_cast<std::uint32_t>(data[3]) << 24);
      break;
    }
    case Kind::kNone:
      break;
  }
  return ERROR_SUCCESS;
}

// A setting written to an open key. A value that does not convert is not written, which
// is no failure: the key is there.
LONG WriteToKey(HKEY key, const std::string& valueName, Kind kind, const SettingValue& value) {
  const std::wstring name = Widen(valueName);
  switch (kind) {
    case Kind::kText: {
      std::optional<std::string> text = SettingAsText(value);
      if (!text) return ERROR_SUCCESS;
      std::wstring wide = Widen(*text);
      return ::RegSetValueExW(key, name.c_str(), 0, REG_SZ,
                              reinterpret_cast<const BYTE*>(wide.c_str()),
                              static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
    }
    case Kind::kBool: {
      std::optional<bool> flag = SettingAsBool(value);
      if (!flag) return ERROR_SUCCESS;
      const BYTE data[2] = {static_cast<BYTE>(*flag ? 0xFF : 0),
                            static_cast<BYTE>(*flag ? 0xFF : 0)};
      return ::RegSetValueExW(key, name.c_str(), 0, REG_BINARY, data, sizeof data);
    }
    case Kind::kNumber: {
      std::optional<std::int16_t> number = SettingAsNumber(value);
      if (!number) return ERROR_SUCCESS;
      auto bits = static_cast<std::uint32_t>(static_cast<std::int32_t>(*number));
      const BYTE data[4] = {static_cast<BYTE>(bits), static_cast<BYTE>(bits >> 8),
                            static_cast<BYTE>(bits >> 16), static_cast<BYTE>(bits >> 24)};
      return ::RegSetValueExW(key, name.c_str(), 0, REG_DWORD, data, sizeof data);
    }
    case Kind::kNone:
      break;
  }
  return ERROR_SUCCESS;
}

LONG OpenForReading(HKEY root, const std::string& keyPath, RegistryView view, UniqueHkey& key) {
  return ::RegOpenKeyExW(root, Widen(keyPath).c_str(), 0, KEY_QUERY_VALUE | ViewAccess(view),
                         key.put());
}

LONG OpenForWriting(HKEY root, const std::string& keyPath, RegistryView view, REGSAM more,
                    UniqueHkey& key) {
  SECURITY_ATTRIBUTES security = {};
  security.nLength = sizeof security;
  DWORD disposition = 0;
  return ::RegCreateKeyExW(root, Widen(keyPath).c_str(), 0, const_cast<wchar_t*>(L""),
                           REG_OPTION_NON_VOLATILE,
                           KEY_CREATE_SUB_KEY | KEY_SET_VALUE | more | ViewAccess(view), &security,
                           key.put(), &disposition);
}

std::int32_t ReadRegistrySetting(HKEY root, const std::string& keyPath, RegistryView view,
                                 const std::string& valueName, Kind kind, SettingValue& output) {
  UniqueHkey key;
  LONG status = OpenForReading(root, keyPath, view, key);
  if (status != ERROR_SUCCESS) return status;
  status = ReadFromKey(key.get(), valueName, kind, output);
  if (status != ERROR_SUCCESS) return status;
  return ::RegCloseKey(key.release());
}

std::int32_t WriteRegistrySetting(HKEY root, const std::string& keyPath, RegistryView view,
                                  const std::string& valueName, Kind kind,
                                  const SettingValue& value) {
  UniqueHkey key;
  LONG status = OpenForWriting(root, keyPath, view, 0, key);
  if (status != ERROR_SUCCESS) return status;
  status = WriteToKey(key.get(), valueName, kind, value);
  if (status != ERROR_SUCCESS) return status;
  return ::RegCloseKey(key.release());
}

std::int32_t DeleteRegistryKey(HKEY root, const std::string& parentPath,
                               const std::string& subkeyName, RegistryView view) {
  UniqueHkey parent;
  LONG status = ::RegOpenKeyExW(root, Widen(parentPath).c_str(), 0,
                                KEY_CREATE_SUB_KEY | ViewAccess(view), parent.put());
  const std::wstring subkey = Widen(subkeyName);
  if (status == ERROR_SUCCESS) {
    // The subkey goes with everything below it. A name of nothing but backslashes
    // would open the parent itself, whose whole content must not be swept away: such a
    // name only gets the plain single-key delete.
    if (subkeyName.find_first_not_of('\\') == std::string::npos) {
      status = ::RegDeleteKeyExW(parent.get(), subkey.c_str(), ViewAccess(view), 0);
    } else {
      UniqueHkey opened;
      // Emptying a key removes its values too, hence KEY_SET_VALUE.
      status = ::RegOpenKeyExW(
          parent.get(), subkey.c_str(), 0,
          DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE | ViewAccess(view),
          opened.put());
      if (status == ERROR_SUCCESS) status = ::RegDeleteTreeW(opened.get(), nullptr);
      opened.reset();
      // The plain delete would look for the name in the default view, not in the parent's.
      if (status == ERROR_SUCCESS) {
        status = ::RegDeleteKeyExW(parent.get(), subkey.c_str(), ViewAccess(view), 0);
      }
    }
  }
  if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return kStatusDone;
  return status;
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
  return ReadRegistrySetting(RootHandle(static_cast<std::int32_t>(root)), keyPath, view, valueName,
                             kind, output);
}

std::int32_t ReadSetting(const RegistryLocation& key, const std::string& valueName,
                         const std::string& typeLetter, const SettingValue& defaultValue,
                         SettingValue& output) {
  output = defaultValue;
  return ReadRegistrySetting(RootHandle(key.root), key.path, key.view, valueName,
                             KindOf(typeLetter), output);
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
  return WriteRegistrySetting(RootHandle(static_cast<std::int32_t>(root)), keyPath, view, valueName,
                              kind, value);
}

std::int32_t WriteSetting(const RegistryLocation& key, const std::string& valueName,
                          const std::string& typeLetter, const SettingValue& value) {
  return WriteRegistrySetting(RootHandle(key.root), key.path, key.view, valueName,
                              KindOf(typeLetter), value);
}

std::int32_t DeleteRegKey(const std::string& location, const std::string& parentPath,
                          const std::string& subkeyName, RegistryView view) {
  std::uint32_t root = ResolveRoot(location);
  if (root == kRootInvalid) return kStatusNoLocation;
  // The INI marker is no registry handle; answer as the registry does for one.
  if (root == kRootIniFile) return ERROR_INVALID_HANDLE;
  return DeleteRegistryKey(RootHandle(static_cast<std::int32_t>(root)), parentPath, subkeyName,
                           view);
}

std::int32_t DeleteRegKey(const RegistryLocation& parent, const std::string& subkeyName) {
  return DeleteRegistryKey(RootHandle(parent.root), parent.path, subkeyName, parent.view);
}

std::int32_t ReadKeySetting(void* key, const std::string& valueName, const std::string& typeLetter,
                            const SettingValue& defaultValue, SettingValue& output) {
  output = defaultValue;
  return ReadFromKey(static_cast<HKEY>(key), valueName, KindOf(typeLetter), output);
}

SettingsSession::SettingsSession(const RegistryLocation& key, Mode mode) {
  UniqueHkey opened;
  status_ = mode == Mode::kRead
                ? OpenForReading(RootHandle(key.root), key.path, key.view, opened)
                : OpenForWriting(RootHandle(key.root), key.path, key.view, KEY_QUERY_VALUE, opened);
  key_.reset(opened.release());
}

std::int32_t SettingsSession::Read(const std::string& valueName, const std::string& typeLetter,
                                   const SettingValue& defaultValue, SettingValue& output) const {
  output = defaultValue;
  if (!key_) return status_;
  return ReadFromKey(static_cast<HKEY>(key_.get()), valueName, KindOf(typeLetter), output);
}

std::int32_t SettingsSession::Write(const std::string& valueName, const std::string& typeLetter,
                                    const SettingValue& value) {
  if (!key_) return status_;
  return WriteToKey(static_cast<HKEY>(key_.get()), valueName, KindOf(typeLetter), value);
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

std::string ReadText(const std::string& location, const std::string& keyPath,
                     const std::string& valueName, const std::string& defaultText,
                     RegistryView view) {
  SettingValue output;
  ReadSetting(location, keyPath, valueName, "S", defaultText, output, view);
  return SettingAsText(output).value_or(defaultText);
}

namespace {

// The values of an open key into texts, each left as it is when nothing is read;
// ERROR_KEY_DELETED when the key has been deleted, otherwise the first failure other than
// a missing value, or 0.
LONG ReadTextsOf(HKEY key, const char* const* valueNames, std::size_t count, std::string* texts) {
  // One buffer for all the values; most fit in its first room.
  std::vector<BYTE> data;
  LONG failure = ERROR_SUCCESS;
  for (std::size_t i = 0; i < count; ++i) {
    // Read as ReadSetting reads "S"; nothing read (an error, or no bytes at all) keeps the
    // default.
    data.resize(512);
    DWORD type = 0;
    LONG status = QueryWholeValue(key, Widen(valueNames[i]).c_str(), type, data);
    if (status == ERROR_KEY_DELETED) return status;
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND && failure == ERROR_SUCCESS) {
      failure = status;
    }
    if (status != ERROR_SUCCESS || data.empty()) continue;
    texts[i] = StoredText(type, data.data(), static_cast<DWORD>(data.size()));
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
  UniqueHkey key;
  if (OpenForReading(RootHandle(static_cast<std::int32_t>(root)), keyPath, RegistryView::kDefault,
                     key) != ERROR_SUCCESS) {
    return;
  }
  ReadTextsOf(key.get(), valueNames, count, texts);
}

std::int32_t ReadTexts(KeptKey& key, const char* const* valueNames, std::size_t count,
                       const std::string& defaultText, std::string* texts) {
  for (std::size_t i = 0; i < count; ++i) texts[i] = defaultText;
  // A key deleted since the last read is read again under its name, from the defaults.
  return key.Use([&](void* handle) {
    for (std::size_t i = 0; i < count; ++i) texts[i] = defaultText;
    return ReadTextsOf(static_cast<HKEY>(handle), valueNames, count, texts);
  });
}

std::string ReadIniText(const std::string& iniPath, const std::string& section,
                        const std::string& key, const std::string& defaultText) {
  return IniFile::Load(iniPath).Get(section, key, defaultText);
}

bool ReadBool(const std::string& location, const std::string& keyPath, const std::string& valueName,
              bool defaultValue) {
  SettingValue output;
  ReadSetting(location, keyPath, valueName, "B", defaultValue, output);
  return SettingAsBool(output).value_or(defaultValue);
}

}  // namespace quillfence

namespace quillfence {

bool ReadBool(const RegistryLocation& key, const std::string& valueName, bool defaultValue) {
  SettingValue output;
  ReadSetting(key, valueName, "B", defaultValue, output);
  return SettingAsBool(output).value_or(defaultValue);
}

}  // namespace quillfence
