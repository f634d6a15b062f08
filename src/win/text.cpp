/*
 * Converts between UTF-8, UTF-16 and the fixed Windows-1252 table through one shared decoder,
 * DecodeAt, which Widen, IsUtf8 and VisibleText all use to walk the bytes. DecodeAt rejects bad
 * leads, missing continuations, overlong forms and values past U+10FFFF, but lets encoded
 * surrogates through, so lone surrogates survive a Widen and Narrow round trip. AppendUtf8 is the
 * single encoder back to bytes. Cipher bytes become text one character per byte through
 * Windows1252Char and come back through Windows1252Byte.
 */
#include "win/text.h"

#include <cstdint>
#include <cstdio>

namespace quillfence {
namespace {

// 0x80-0x9F of Windows-1252; the rest of the table is Latin-1.
constexpr char16_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// Length of the valid sequence at text[at], and its code point; 0 when none starts there.
std::size_t DecodeAt(std::string_view text, std::size_t at, std::uint32_t& code) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  unsigned char first = byte(0);
  std::size_t left = text.size() - at;
  if (first < 0x80) {
    code = first;
    return 1;
  }
  std::size_t length = 0;
  std::uint32_t minimum = 0;
  // Leads 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms.
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
    code = first & 0x1F;
    minimum = 0x80;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    code = first & 0x0F;
    minimum = 0x800;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    code = first & 0x07;
    minimum = 0x10000;
  } else {
    return 0;
  }
  if (left < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if (!IsContinuation(byte(i))) return 0;
    // Each continuation adds six bits: C3 A9 starts at 0x03, then 0x03 << 6 | 0x29 gives 0xE9 with
    // length 2.
    code = code << 6 | (byte(i) & 0x3F);
  }
  // Catches overlong forms (E0 80 80 decodes to 0, below 0x800) and F4 leads that reach past
  // U+10FFFF.
  if (code < minimum || code > 0x10FFFF) return 0;
  return length;
}

// Encodes any value up to 0x10FFFF, surrogates included; for example 0x800 becomes E0 A0 80.
void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

namespace {

// Characters that change how the text around them shows without showing themselves.
bool IsHiding(std::uint32_t code) {
  // The surrogate range matters here because DecodeAt lets encoded surrogates through.
  return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0xAD || code == 0x061C ||
         code == 0x180E || (code >= 0x200B && code <= 0x200F) ||
         (code >= 0x2028 && code <= 0x202E) || (code >= 0x2060 && code <= 0x206F) ||
         (code >= 0xD800 && code <= 0xDFFF) || code == 0xFEFF ||
         (code >= 0xFFF9 && code <= 0xFFFB) || (code >= 0xE0000 && code <= 0xE007F);
}

}  // namespace

std::wstring Widen(std::string_view text) {
  std::wstring wide;
  wide.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    std::uint32_t code = 0;
    std::size_t length = DecodeAt(text, at, code);
    // Each bad byte gives one U+FFFD and the scan moves on by a single byte, so the loop always
    // advances.
    if (length == 0) {
      wide += L'\xFFFD';
      ++at;
      continue;
    }
    at += length;
    // Code points above U+FFFF become a pair: U+1F600 minus 0x10000 is 0xF600, which gives D83D
    // then DE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      wide += static_cast<wchar_t>(0xD800 | code >> 10);
      wide += static_cast<wchar_t>(0xDC00 | (code & 0x3FF));
    } else {
      wide += static_cast<wchar_t>(code);
    }
  }
  return wide;
}

std::string Narrow(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t unit = static_cast<std::uint16_t>(text[i]);
    // Only a high surrogate directly followed by a low one is joined; any other surrogate unit is
    // encoded on its own as three bytes.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size()) {
      std::uint32_t low = static_cast<std::uint16_t>(text[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    AppendUtf8(out, unit);
  }
  return out;
}

bool IsUtf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    std::uint32_t code = 0;
    std::size_t length = DecodeAt(bytes, at, code);
    if (length == 0) return false;
    at += length;
  }
  return true;
}

wchar_t Windows1252Char(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F) return static_cast<wchar_t>(kHighControls[byte - 0x80]);
  return static_cast<wchar_t>(byte);
}

int Windows1252Byte(wchar_t character) {
  auto unit = static_cast<char16_t>(character);
  // ASCII and 0xA0-0xFF map to themselves, so only the 0x80-0x9F characters need the table search.
  if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return unit;
  for (int i = 0; i < 32; ++i) {
    if (kHighControls[i] == unit) return 0x80 + i;
  }
  return -1;
}

std::string CipherToStored(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  // Every table character is below 0x10000, so each byte becomes one to three UTF-8 bytes.
  for (char byte : bytes) AppendUtf8(out, Windows1252Char(static_cast<unsigned char>(byte)));
  return out;
}

std::string StoredToCipher(std::string_view text) {
  std::wstring wide = Widen(text);
  std::string bytes;
  bytes.reserve(wide.size());
  for (wchar_t character : wide) {
    int byte = Windows1252Byte(character);
    bytes += byte < 0 ? '?' : static_cast<char>(byte);
  }
  return bytes;
}

std::string Utf8OrWindows1252(std::string bytes) {
  // Pure ASCII passes as UTF-8, and both readings agree on it.
  if (IsUtf8(bytes)) return bytes;
  return CipherToStored(bytes);
}

std::string VisibleText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    std::uint32_t code = 0;
    const std::size_t length = DecodeAt(text, at, code);
    if (length == 0) {
      AppendUtf8(out, 0xFFFD);
      ++at;
      continue;
    }
    if (IsHiding(code)) {
      char escaped[16];
      // %04X pads to at least four digits and grows for larger codes: a line feed becomes
      // <U+000A>, a tag character <U+E0041>.
      std::snprintf(escaped, sizeof escaped, "<U+%04X>", static_cast<unsigned>(code));
      out += escaped;
    } else {
      // Visible characters are copied as their original bytes, not re-encoded.
      out.append(text.substr(at, length));
    }
    at += length;
  }
  return out;
}

}  // namespace quillfence
