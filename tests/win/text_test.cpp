// The text form and the fixed byte table, checked against the platform's own conversions.
#include "win/text.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace quillfence {
namespace {

using namespace std::string_literals;

TEST(FixedTable, IsWindows1252AsThePlatformConvertsIt) {
  for (int byte = 0; byte < 256; ++byte) {
    char in = static_cast<char>(byte);
    wchar_t out = 0xdead;
    ASSERT_EQ(::MultiByteToWideChar(1252, 0, &in, 1, &out, 1), 1) << byte;
    EXPECT_EQ(static_cast<unsigned>(Windows1252Char(static_cast<unsigned char>(byte))),
              static_cast<unsigned>(out))
        << "byte " << byte;
    EXPECT_EQ(Windows1252Byte(out), byte) << "byte " << byte;
  }
  EXPECT_EQ(Windows1252Byte(L'\x0100'), -1);
  EXPECT_EQ(Windows1252Byte(L'\x30C6'), -1);
}

TEST(FixedTable, EveryCipherByteSurvivesTheStoredForm) {
  std::string bytes;
  for (int byte = 0; byte < 256; ++byte) bytes += static_cast<char>(byte);
  std::string stored = CipherToStored(bytes);
  EXPECT_TRUE(IsUtf8(stored));
  EXPECT_EQ(StoredToCipher(stored), bytes);
  // What only a tampered store holds has no byte; it becomes '?'.
  EXPECT_EQ(StoredToCipher(Narrow(L"a\x30C6z")), "a?z");
}

TEST(TextForm, Utf16RoundTripsThroughUtf8ExactlyAndMatchesThePlatform) {
  std::wstring all;
  for (unsigned unit = 1; unit <= 0xFFFF; ++unit) {
    if (unit < 0xD800 || unit > 0xDFFF) all += static_cast<wchar_t>(unit);
  }
  all += L"\xD83D\xDE00\xD800\xDBFF\xDFFF";
  all += L'\0';
  EXPECT_TRUE(Widen(Narrow(all)) == all);

  // Where the UTF-16 is well formed, the bytes are the platform's UTF-8.
  std::wstring valid = all.substr(0, all.size() - 4);
  int size = ::WideCharToMultiByte(CP_UTF8, 0, valid.data(), static_cast<int>(valid.size()),
                                   nullptr, 0, nullptr, nullptr);
  std::string platform(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, valid.data(), static_cast<int>(valid.size()), platform.data(),
                        size, nullptr, nullptr);
  EXPECT_EQ(Narrow(valid), platform);
}

TEST(TextForm, TextThatIsNoUtf8IsReadAsWindows1252) {
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {
      /* 0 */ {"http://plain.example/", "http://plain.example/"},
      /* 1 */ {"caf\xE9", "caf\xC3\xA9"},
      /* 2 */ {"caf\xC3\xA9", "caf\xC3\xA9"},        // already UTF-8
      /* 3 */ {"\x80\x9F", "\xE2\x82\xAC\xC5\xB8"},  // euro sign, Y with diaeresis
      /* 4 */ {"\xC0\xAF", "\xC3\x80\xC2\xAF"},      // an overlong form is no UTF-8
      /* 5 */ {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      /* 6 */ {"x\0y"s, "x\0y"s},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(Utf8OrWindows1252(cases[i].bytes), cases[i].text) << "case " << i;
  }
}

// Outside text in a log line or a question: what would break the line, hide text or
// reorder it becomes visible; readable text in any script stays as it is.
TEST(TextForm, VisibleTextShowsWhatWouldHideOrBreakALine) {
  struct Case {
    std::string text;
    std::string shown;
  } cases[] = {
      /* 0 */ {"caf\xC3\xA9 \xD0\xBF\xF0\x9F\x98\x80 \xE6\x97\xA5",
               "caf\xC3\xA9 \xD0\xBF\xF0\x9F\x98\x80 \xE6\x97\xA5"},
      /* 1 */ {"a\r\nb\tc", "a<U+000D><U+000A>b<U+0009>c"},
      /* 2 */ {"x\0y"s, "x<U+0000>y"},
      /* 3 */ {"evil\xE2\x80\xAEtxt.exe", "evil<U+202E>txt.exe"},  // right-to-left override
                                                                   /* 4 */
      {"\xE2\x81\xA6"
       "a\xE2\x81\xA9",
       "<U+2066>a<U+2069>"},  // isolates
                              /* 5 */
      {"a\xE2\x80\x8B"
       "b\xEF\xBB\xBF",
       "a<U+200B>b<U+FEFF>"},  // zero-width, BOM
      /* 6 */ {"\xE2\x80\xA8\xC2\x85\x7F", "<U+2028><U+0085><U+007F>"},
      /* 7 */ {"\xED\xA0\x80", "<U+D800>"},  // a lone surrogate, as Narrow writes it
                                             /* 8 */
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},                             // no UTF-8 at all
      /* 9 */ {"<U+202E>", "<U+202E>"},  // already visible
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(VisibleText(cases[i].text), cases[i].shown) << "case " << i;
    EXPECT_EQ(VisibleText(VisibleText(cases[i].text)), VisibleText(cases[i].text)) << "case " << i;
  }
}

}  // namespace
}  // namespace quillfence
