/*
 * Checks the handle wrappers and the string helpers. `Unique` closes its value exactly once,
 * whether by move, `put`, `release` or an exception. `UniqueFind` treats `INVALID_HANDLE_VALUE` as
 * empty. `SelectGuard` restores a device context's first selection after a move and a second
 * `Select`. `ParseInt32`, `TrimBlanks` and `ToUpperAscii` are checked on edge inputs.
 */
#include <gtest/gtest.h>

#include "win/strings.h"
#include "win/unique.h"

namespace quillfence {
namespace {

// Shared by the deleter and reset at the start of the test, so the counts below start from zero.
int closed = 0;
void CountClose(int) {
  ++closed;
}

TEST(Unique, ReleasesOnceOnEveryPath) {
  closed = 0;
  {
    Unique<int, CountClose, 0> a(5);
    Unique<int, CountClose, 0> b(std::move(a));
    // The moved-from wrapper holds the empty value given as the third template argument, 0, and
    // will close nothing.
    EXPECT_EQ(a.get(), 0);
    EXPECT_EQ(b.get(), 5);
    *b.put() = 7;  // put releases 5 first
    EXPECT_EQ(closed, 1);
    // `release` hands 7 out without closing it, so leaving the scope adds no close: `b` is empty
    // and `a` was already empty.
    int released = b.release();
    EXPECT_EQ(released, 7);
  }
  EXPECT_EQ(closed, 1);
  // On the exception path, stack unwinding destroys `c` and closes 9, which takes the count from 1
  // to 2.
  try {
    Unique<int, CountClose, 0> c(9);
    throw 1;
  } catch (int) {
  }
  EXPECT_EQ(closed, 2);
}

// FindFirstFile fails with INVALID_HANDLE_VALUE, not null: the find handle holds that when
// empty and closes only what was found.
TEST(Unique, FindHandleIsEmptyAtInvalidHandleValue) {
  WIN32_FIND_DATAA data;
  UniqueFind missing(::FindFirstFileA("Z:\\no such folder\\no such file", &data));
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.get(), INVALID_HANDLE_VALUE);
  UniqueFind empty;
  EXPECT_EQ(empty.get(), INVALID_HANDLE_VALUE);
  // The running executable's own path is certain to exist, so this search must find it.
  char exe[MAX_PATH] = {};
  ::GetModuleFileNameA(nullptr, exe, MAX_PATH);
  UniqueFind found(::FindFirstFileA(exe, &data));
  ASSERT_TRUE(found);
  UniqueFind moved(std::move(found));
  EXPECT_FALSE(found);
  EXPECT_TRUE(moved);
  // After `release` the wrapper closes nothing, so this `FindClose` is the only close; it returns
  // true only for a live find handle.
  EXPECT_TRUE(::FindClose(moved.release()));
}

// A moved selection restores once, from its new owner; a second Select keeps the original.
TEST(SelectGuard, MovedGuardRestoresTheOriginalOnce) {
  UniqueMemoryDc dc(::CreateCompatibleDC(nullptr));
  ASSERT_TRUE(dc);
  // Recorded before any `Select`, so the final check can prove the guard restores this brush and
  // not `first`.
  HGDIOBJ original = ::GetCurrentObject(dc.get(), OBJ_BRUSH);
  UniqueBrush first(::CreateSolidBrush(RGB(1, 2, 3)));
  UniqueBrush second(::CreateSolidBrush(RGB(4, 5, 6)));
  {
    SelectGuard outer;
    {
      SelectGuard inner(dc.get(), first.get());
      // After the move, destroying `inner` at the end of its scope restores nothing, so `first` is
      // still selected below.
      outer = std::move(inner);
    }
    EXPECT_EQ(::GetCurrentObject(dc.get(), OBJ_BRUSH), first.get());
    outer.Select(dc.get(), second.get());
    EXPECT_EQ(::GetCurrentObject(dc.get(), OBJ_BRUSH), second.get());
  }
  // Only `outer` restores, once, and it restores the brush from before the first selection.
  EXPECT_EQ(::GetCurrentObject(dc.get(), OBJ_BRUSH), original);
}

// Case 5 is one past the largest int32, so overflow is refused. Surrounding blanks and a leading
// sign are accepted, but hex, decimals and trailing letters are not.
TEST(Strings, ParseInt32AcceptsOnlyWholeDecimalNumbers) {
  struct Case {
    const char* text;
    std::optional<std::int32_t> expected;
  } cases[] = {
      /* 0 */ {"0", 0},
      /* 1 */ {" 12 ", 12},
      /* 2 */ {"-3", -3},
      /* 3 */ {"+4", 4},
      /* 4 */ {"2147483647", 2147483647},
      /* 5 */ {"2147483648", std::nullopt},
      /* 6 */ {"12abc", std::nullopt},
      /* 7 */ {"", std::nullopt},
      /* 8 */ {"0x10", std::nullopt},
      /* 9 */ {"1.5", std::nullopt},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    EXPECT_EQ(ParseInt32(cases[i].text), cases[i].expected);
  }
}

TEST(Strings, TrimAndUpper) {
  EXPECT_EQ(TrimBlanks("  -nosplash "), "-nosplash");
  EXPECT_EQ(TrimBlanks("   "), "");
  // Only ASCII letters change; the byte above 0x7F passes through unchanged.
  EXPECT_EQ(ToUpperAscii("-NoSplash\xe9"), "-NOSPLASH\xe9");
}

}  // namespace
}  // namespace quillfence
