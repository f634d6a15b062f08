#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "win/error_words.h"

namespace quillfence {
namespace {

std::int32_t Signed(std::uint32_t number) {
  return static_cast<std::int32_t>(number);
}

// Every kind of number that reaches the log comes with words: a Windows error, an HRESULT
// (one that carries a Windows error, and CryptoAPI's own), an NTSTATUS (as BCrypt answers),
// and the guard's own numbers; a number nothing knows is written alone, in the form
// Windows tools use for it.
TEST(ErrorWords, EveryKindOfNumberHasItsWords) {
  struct Case {
    std::uint32_t number;
    const char* shown;
  };
  const Case cases[] = {
      {5, "error 5: "},
      {32, "error 32: "},
      {0x80070005u, "error 0x80070005: "},  // E_ACCESSDENIED
      {0x80090005u, "error 0x80090005: "},  // NTE_BAD_DATA
      {0xC0000022u, "error 0xC0000022: "},  // STATUS_ACCESS_DENIED
      {0xC000000Du, "error 0xC000000D: "},  // STATUS_INVALID_PARAMETER
      {kErrorTooLarge, "error 0xE0000001: "},
      {kErrorFileSwapped, "error 0xE0000002: "},
      {kErrorFileIsLink, "error 0xE0000003: "},
  };
  for (const Case& each : cases) {
    const std::string words = ErrorWords(Signed(each.number));
    SCOPED_TRACE(words);
    EXPECT_EQ(words.rfind(each.shown, 0), 0u);
    EXPECT_GT(words.size(), std::string(each.shown).size() + 3);
    // One line, as a log line must be, without the message's own full stop.
    EXPECT_EQ(words.find_first_of("\r\n"), std::string::npos);
    EXPECT_NE(words.back(), '.');
  }
  // An HRESULT that carries a Windows error reads as that error.
  EXPECT_EQ(ErrorMeaning(Signed(0x80070020u)), ErrorMeaning(32));
  EXPECT_EQ(ErrorWords(Signed(0xE00000FFu)), "error 0xE00000FF");
  EXPECT_EQ(ErrorWords(12345678), "error 12345678");
}

}  // namespace
}  // namespace quillfence
