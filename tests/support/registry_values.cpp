/*
 * Reads a string value's bytes through GetRawValue and converts bytes to and from text as
 * lowercase hex pairs separated by spaces, for tests that compare registry data byte by byte.
 */
#include "support/registry_values.h"

#include <cctype>

namespace quillfence::test {

std::string ReadSz(HKEY root, const std::string& key, const std::string& name) {
  DWORD type = 0;
  std::string bytes;
  if (!GetRawValue(root, key, name, &type, &bytes)) return "(missing)";
  // Only one trailing NUL is dropped: a stored "ab\0" reads as "ab", and "ab\0\0" reads as "ab\0".
  if (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
  return bytes;
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::string FromHex(const std::string& hex) {
  std::string bytes;
  int high = -1;
  for (char c : hex) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) continue;
    int digit = std::isdigit(static_cast<unsigned char>(c))
                    ? c - '0'
                    : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
    if (high < 0) {
      high = digit;
    } else {
      // Example: "7a" gives 7*16+10 = 122. A last unpaired digit is never emitted.
      bytes += static_cast<char>(high * 16 + digit);
      high = -1;
    }
  }
  return bytes;
}

}  // namespace quillfence::test
