// Values read and written the way other programs see them, around the code under test:
// a REG_SZ's text, the watched pages as a program would set them, bytes as hex.
#pragma once

#include <windows.h>

#include <string>

#include "places/page_names.h"
#include "engine/names.h"
#include "support/sandbox.h"

namespace quillfence::test {

// The value's bytes without a last NUL, or "(missing)".
std::string ReadSz(HKEY root, const std::string& key, const std::string& name);

// Bytes as lowercase hex pairs separated by spaces: "74 89 19".
std::string Hex(const std::string& bytes);
// The inverse of Hex; spaces and line breaks between pairs are ignored.
std::string FromHex(const std::string& hex);

// A watched page as a REG_SZ, the way a program would set it.
inline void SetPageValue(Page page, const std::string& value) {
  SetRawValue(HKEY_CURRENT_USER, kIeMainKey, PageInfo(page).valueName, REG_SZ,
              value + std::string(1, '\0'));
}
inline void SetStartPage(const std::string& value) {
  SetPageValue(Page::kStart, value);
}
inline std::string ReadPageValue(Page page) {
  return ReadSz(HKEY_CURRENT_USER, kIeMainKey, PageInfo(page).valueName);
}

}  // namespace quillfence::test
