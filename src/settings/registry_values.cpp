#include "settings/registry_values.h"

#include <windows.h>

#include <cstring>

#include "win/text.h"

namespace quillfence {

std::string TypedValueText(const TypedValue& value) {
  const auto* bytes = reinterpret_cast<const BYTE*>(value.bytes.data());
  const std::size_t length = value.bytes.size();
  switch (value.type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
    case REG_MULTI_SZ: {
      std::size_t count = length / sizeof(wchar_t);
      std::wstring text(count, L'\0');
      if (count) std::memcpy(text.data(), bytes, count * sizeof(wchar_t));
      if (value.type == REG_MULTI_SZ) {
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

}  // namespace quillfence
