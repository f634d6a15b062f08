#include "settings/registry_values.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "settings/registry_root.h"
#include "win/text.h"
#include "win/unique.h"

namespace quillfence {
namespace {

// The data of a value as text (see the header).
std::string ValueText(DWORD type, const BYTE* bytes, std::size_t length) {
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
    case REG_MULTI_SZ: {
      std::size_t count = length / sizeof(wchar_t);
      std::wstring text(count, L'\0');
      if (count) std::memcpy(text.data(), bytes, count * sizeof(wchar_t));
      if (type == REG_MULTI_SZ) {
        // The strings end at an empty one; between them a line end.
        std::size_t end = text.find(std::wstring(2, L'\0'));
        if (end != std::wstring::npos) text.resize(end);
        while (!text.empty() && text.back() == L'\0') text.pop_back();
        for (wchar_t& c : text) {
          if (c == L'\0') c = L'\n';
        }
      } else {
        // A text stops at its first NUL, as the browsers read it.
        std::size_t end = text.find(L'\0');
        if (end != std::wstring::npos) text.resize(end);
      }
      return Narrow(text);
    }
    case REG_DWORD:
      if (length == sizeof(DWORD)) {
        DWORD number;
        std::memcpy(&number, bytes, sizeof number);
        return std::to_string(number);
      }
      break;
    default:
      break;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text = "hex:";
  for (std::size_t i = 0; i < length; ++i) {
    text.push_back(kHex[bytes[i] >> 4]);
    text.push_back(kHex[bytes[i] & 15]);
  }
  return text;
}

std::int32_t WriteValue(const RegistryLocation& location, const std::string& name, DWORD type,
                        const BYTE* data, DWORD size) {
  UniqueHkey key;
  LONG status =
      ::RegCreateKeyExW(RootHandle(location.root), Widen(location.path).c_str(), 0, nullptr, 0,
                        KEY_SET_VALUE | ViewAccess(location.view), nullptr, key.put(), nullptr);
  if (status != ERROR_SUCCESS) return status;
  return ::RegSetValueExW(key.get(), Widen(name).c_str(), 0, type, data, size);
}

}  // namespace

bool RegistryKey::Open(const RegistryLocation& location) {
  handle_.reset();
  HKEY key = nullptr;
  if (::RegOpenKeyExW(RootHandle(location.root), Widen(location.path).c_str(), 0,
                      KEY_QUERY_VALUE | ViewAccess(location.view), &key) != ERROR_SUCCESS) {
    return false;
  }
  handle_.reset(key);
  return true;
}

std::optional<std::string> RegistryKey::Read(const std::string& name) const {
  std::optional<std::string> text;
  if (handle_) ReadValueText(handle_.get(), name, text);
  return text;
}

std::vector<NamedValue> RegistryKey::List() const {
  std::vector<NamedValue> values;
  if (handle_) ListValues(handle_.get(), values);
  return values;
}

std::string TypedValueText(const TypedValue& value) {
  return ValueText(value.type, reinterpret_cast<const BYTE*>(value.bytes.data()),
                   value.bytes.size());
}

std::string TypeName(std::uint32_t type) {
  switch (type) {
    case REG_NONE:
      return "REG_NONE";
    case REG_SZ:
      return "REG_SZ";
    case REG_EXPAND_SZ:
      return "REG_EXPAND_SZ";
    case REG_BINARY:
      return "REG_BINARY";
    case REG_DWORD:
      return "REG_DWORD";
    case REG_DWORD_BIG_ENDIAN:
      return "REG_DWORD_BIG_ENDIAN";
    case REG_LINK:
      return "REG_LINK";
    case REG_MULTI_SZ:
      return "REG_MULTI_SZ";
    case REG_QWORD:
      return "REG_QWORD";
    default:
      return "type " + std::to_string(type);
  }
}

std::int32_t ReadTypedValue(void* key, const std::string& name, std::optional<TypedValue>& value) {
  value.reset();
  DWORD type = REG_NONE;
  std::vector<BYTE> data(256);
  LONG status = QueryWholeValue(static_cast<HKEY>(key), Widen(name).c_str(), type, data);
  if (status == ERROR_SUCCESS) {
    value = TypedValue{type, std::string(reinterpret_cast<const char*>(data.data()), data.size())};
  }
  return status;
}

std::int32_t WriteTypedValue(const RegistryLocation& location, const std::string& name,
                             const TypedValue& value) {
  return WriteValue(location, name, value.type, reinterpret_cast<const BYTE*>(value.bytes.data()),
                    static_cast<DWORD>(value.bytes.size()));
}

std::int32_t ReadValueText(void* key, const std::string& name, std::optional<std::string>& text) {
  text.reset();
  DWORD type = REG_NONE;
  std::vector<BYTE> data(256);
  LONG status = QueryWholeValue(static_cast<HKEY>(key), Widen(name).c_str(), type, data);
  if (status == ERROR_SUCCESS) text = ValueText(type, data.data(), data.size());
  return status;
}

std::int32_t ListValues(void* handle, std::vector<NamedValue>& values) {
  values.clear();
  HKEY key = static_cast<HKEY>(handle);
  // Names and data are read in one call; the buffers grow only for an item that does not
  // fit (names run to 16383 characters), and an item that keeps growing under the reader
  // is passed over after a few tries rather than chased for ever.
  std::vector<wchar_t> name(256);
  std::vector<BYTE> data(1024);
  int attempts = 0;
  for (DWORD index = 0;;) {
    DWORD nameLength = static_cast<DWORD>(name.size());
    DWORD size = static_cast<DWORD>(data.size());
    DWORD type = REG_NONE;
    LONG status =
        ::RegEnumValueW(key, index, name.data(), &nameLength, nullptr, &type, data.data(), &size);
    if (status == ERROR_MORE_DATA) {
      if (++attempts > 8) {
        attempts = 0;
        ++index;
        continue;
      }
      name.resize(16384);
      data.resize(std::max<std::size_t>(data.size() * 2, size + 2));
      continue;
    }
    if (status == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS) return status;
    attempts = 0;
    ++index;
    values.push_back(
        {Narrow(std::wstring_view(name.data(), nameLength)), ValueText(type, data.data(), size),
         TypedValue{type, std::string(reinterpret_cast<const char*>(data.data()), size)}});
  }
}

std::int32_t WriteTextValue(const RegistryLocation& location, const std::string& name,
                            const std::string& text) {
  std::wstring wide = Widen(text);
  return WriteValue(location, name, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                    static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
}

std::int32_t WriteNumberValue(const RegistryLocation& location, const std::string& name,
                              std::uint32_t number) {
  DWORD value = number;
  return WriteValue(location, name, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

std::int32_t DeleteValue(const RegistryLocation& location, const std::string& name) {
  UniqueHkey key;
  LONG status = ::RegOpenKeyExW(RootHandle(location.root), Widen(location.path).c_str(), 0,
                                KEY_SET_VALUE | ViewAccess(location.view), key.put());
  if (status == ERROR_FILE_NOT_FOUND) return 0;
  if (status != ERROR_SUCCESS) return status;
  status = ::RegDeleteValueW(key.get(), Widen(name).c_str());
  return status == ERROR_FILE_NOT_FOUND ? 0 : status;
}

std::int32_t ReadKeyStamp(void* key, KeyStamp& stamp) {
  FILETIME written{};
  DWORD values = 0;
  LONG status = ::RegQueryInfoKeyW(static_cast<HKEY>(key), nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, &values, nullptr, nullptr, nullptr, &written);
  if (status != ERROR_SUCCESS) return status;
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  auto ticks = [](const FILETIME& time) {
    return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  };
  stamp.lastWrite = ticks(written);
  stamp.age = ticks(now) > stamp.lastWrite ? ticks(now) - stamp.lastWrite : 0;
  stamp.values = values;
  return ERROR_SUCCESS;
}

std::string WindowsErrorText(std::int32_t status) {
  wchar_t* buffer = nullptr;
  DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(status), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text(buffer ? buffer : L"", length);
  if (buffer) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.pop_back();
  }
  for (wchar_t& c : text) {
    if (c == L'\r' || c == L'\n') c = L' ';
  }
  return Narrow(text);
}

}  // namespace quillfence
