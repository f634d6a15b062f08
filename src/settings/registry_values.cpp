#include "settings/registry_values.h"

#include <cstring>

#include "win/text.h"

namespace quillfence {
namespace {

// The registry's type numbers, as fixed by the platform; spelled here so that the text a
// value reads as is decoded the same wherever this file is built.
enum : std::uint32_t {
  kRegNone = 0,
  kRegSz = 1,
  kRegExpandSz = 2,
  kRegBinary = 3,
  kRegDword = 4,
  kRegDwordBigEndian = 5,
  kRegLink = 6,
  kRegMultiSz = 7,
  kRegQword = 11,
};

}  // namespace

std::string TypedValueText(const TypedValue& value) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(value.bytes.data());
  const std::size_t length = value.bytes.size();
  switch (value.type) {
    case kRegSz:
    case kRegExpandSz:
    case kRegMultiSz: {
      // UTF-16 code units, little endian, whatever the width of wchar_t where this is built.
      std::size_t count = length / 2;
      std::wstring text(count, L'\0');
      for (std::size_t i = 0; i < count; ++i) {
        text[i] = static_cast<wchar_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
      }
      if (value.type == kRegMultiSz) {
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
    case kRegDword:
      if (length == 4) {
        std::uint32_t number;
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
    case kRegNone:
      return "REG_NONE";
    case kRegSz:
      return "REG_SZ";
    case kRegExpandSz:
      return "REG_EXPAND_SZ";
    case kRegBinary:
      return "REG_BINARY";
    case kRegDword:
      return "REG_DWORD";
    case kRegDwordBigEndian:
      return "REG_DWORD_BIG_ENDIAN";
    case kRegLink:
      return "REG_LINK";
    case kRegMultiSz:
      return "REG_MULTI_SZ";
    case kRegQword:
      return "REG_QWORD";
    default:
      return "type " + std::to_string(type);
  }
}

}  // namespace quillfence
