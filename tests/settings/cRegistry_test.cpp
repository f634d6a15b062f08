#include "settings/cRegistry.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "next_handle.h"
#include "support/sandbox.h"
#include "support/trace.h"
#include "win/error.h"

// Lets a test make the next allocation fail, to reach the enumerator's error path.
namespace {
std::atomic<bool> failNextAllocation{false};
}  // namespace

// The replacement pair is malloc/free on both sides; GCC cannot see that once it inlines
// them into a caller.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  if (failNextAllocation.exchange(false)) throw std::bad_alloc();
  if (void* memory = std::malloc(size ? size : 1)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}
#pragma GCC diagnostic pop

namespace quillfence {
namespace {

using test::CreateKey;

constexpr std::int32_t kHklm = -2147483646;  // 0x80000002
constexpr std::int32_t kHkcu = -2147483647;  // 0x80000001

// The names in index order as the registry gives them, read around the code under test.
std::vector<std::string> RawSubkeys(HKEY root, const std::string& path) {
  std::vector<std::string> names;
  HKEY key;
  if (::RegOpenKeyExA(root, path.c_str(), 0, KEY_ENUMERATE_SUB_KEYS, &key) != 0) return names;
  char name[512];
  for (DWORD i = 0;; ++i) {
    DWORD size = sizeof name;
    if (::RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != 0) break;
    names.emplace_back(name, size);
  }
  ::RegCloseKey(key);
  return names;
}

class KeyEnumerator : public ::testing::Test {
 protected:
  // Lists root\path into a list and count pre-filled with sentinels.
  // A failure names the caller's line.
  std::vector<std::string> List(std::int32_t root, const std::string& path, bool* done = nullptr,
                                test::Where where = test::Where::current()) {
    test::CallerTrace trace(where, "List");
    cRegistry registry;
    registry.ClassKey(root);
    registry.SectionKey(path);
    std::vector<std::string> names = {"stale 1", "stale 2"};
    std::int32_t count = static_cast<std::int32_t>(0xdeadbeef);
    bool result = registry.EnumerateSections(names, count);
    if (done) *done = result;
    EXPECT_EQ(count, static_cast<std::int32_t>(names.size())) << path;
    return names;
  }
  test::RegistrySandbox sandbox_;
};

TEST_F(KeyEnumerator, PropertiesKeepWhatWasWritten) {
  cRegistry registry;
  EXPECT_EQ(registry.ClassKey(), 0);
  EXPECT_EQ(registry.SectionKey(), "");
  registry.ClassKey(kHklm);
  registry.SectionKey("SOFTWARE\\x");
  EXPECT_EQ(registry.ClassKey(), kHklm);
  EXPECT_EQ(registry.SectionKey(), "SOFTWARE\\x");
}

TEST_F(KeyEnumerator, ListsSubkeysInIndexOrder) {
  const std::string bho =
      "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects";
  CreateKey(HKEY_LOCAL_MACHINE, bho + "\\{BBBB}");
  CreateKey(HKEY_LOCAL_MACHINE, bho + "\\{aaaa}\\Nested");
  CreateKey(HKEY_LOCAL_MACHINE, bho + "\\{CCCC}");
  CreateKey(HKEY_LOCAL_MACHINE, "Empty");

  bool done = false;
  std::vector<std::string> names = List(kHklm, bho, &done);
  EXPECT_TRUE(done);
  EXPECT_EQ(names, RawSubkeys(HKEY_LOCAL_MACHINE, bho));
  EXPECT_EQ(names, (std::vector<std::string>{"{aaaa}", "{BBBB}", "{CCCC}"}));

  struct Case {
    std::int32_t root;
    std::string path;
  } empty[] = {
      /* 0 */ {kHklm, "Empty"},
      /* 1 */ {kHklm, "Missing"},
      /* 2 */ {kHkcu, bho},  // same path under another root
      /* 3 */ {0, bho},
      /* 4 */ {1, bho},
      /* 5 */ {kHklm, "\\" + bho},
  };
  for (size_t i = 0; i < std::size(empty); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    done = false;
    EXPECT_EQ(List(empty[i].root, empty[i].path, &done), std::vector<std::string>{});
    EXPECT_TRUE(done);
  }
}

TEST_F(KeyEnumerator, SecondListingReplacesTheFirst) {
  CreateKey(HKEY_CURRENT_USER, "Three\\a");
  CreateKey(HKEY_CURRENT_USER, "Three\\b");
  CreateKey(HKEY_CURRENT_USER, "Three\\c");
  CreateKey(HKEY_CURRENT_USER, "One\\z");
  cRegistry registry;
  registry.ClassKey(kHkcu);
  std::vector<std::string> names;
  std::int32_t count = 0;
  registry.SectionKey("Three");
  EXPECT_TRUE(registry.EnumerateSections(names, count));
  EXPECT_EQ(count, 3);
  registry.SectionKey("One");
  EXPECT_TRUE(registry.EnumerateSections(names, count));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(names, std::vector<std::string>{"z"});
  registry.SectionKey("Missing");
  EXPECT_TRUE(registry.EnumerateSections(names, count));
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(names.empty());
}

// 254 characters fit the buffer; a longer name ends the listing quietly where it stands.
// Every legal key name (up to 255 characters) is listed; a longer one, which Wine lets
// exist, is passed over without hiding the names after it.
TEST_F(KeyEnumerator, LongNamesAreListedAndOverlongOnesPassedOver) {
  const std::string fits = "b" + std::string(253, 'x');
  const std::string longest = "c" + std::string(254, 'x');
  const std::string overlong = "cz" + std::string(254, 'x');
  static const std::string kShortA = "a", kShortD = "d";
  // Created below the open parent: Wine's ANSI calls refuse whole paths this long.
  CreateKey(HKEY_CURRENT_USER, "Long");
  HKEY parent = nullptr;
  ASSERT_EQ(::RegOpenKeyExA(HKEY_CURRENT_USER, "Long", 0, KEY_ALL_ACCESS, &parent), 0);
  const std::string* names[] = {&kShortA, &fits, &longest, &overlong, &kShortD};
  for (const std::string* name : names) CreateKey(parent, *name);
  ::RegCloseKey(parent);
  ASSERT_EQ(RawSubkeys(HKEY_CURRENT_USER, "Long"),
            (std::vector<std::string>{"a", fits, longest, overlong, "d"}));

  bool done = false;
  EXPECT_EQ(List(kHkcu, "Long", &done), (std::vector<std::string>{"a", fits, longest, "d"}));
  EXPECT_TRUE(done);
}

TEST_F(KeyEnumerator, OtherFailureRaisesTheClassError) {
  CreateKey(HKEY_CURRENT_USER, "Key\\sub");
  CreateKey(HKEY_CURRENT_USER, "Probe");
  const std::uintptr_t handle = test::NextHandle();
  cRegistry registry;
  registry.ClassKey(kHkcu);
  registry.SectionKey("Key");
  std::vector<std::string> names;  // empty: the first entry must allocate
  std::int32_t count = 0;
  failNextAllocation = true;
  try {
    registry.EnumerateSections(names, count);
    ADD_FAILURE() << "no error raised";
  } catch (const Error& error) {
    EXPECT_EQ(error.number(), static_cast<std::int32_t>(0x800469AA));
    EXPECT_EQ(error.number(), -2147194454);
    EXPECT_EQ(error.source(), "settings_tests.cRegistry");
    EXPECT_EQ(error.description(), "Out of memory");
  }
  failNextAllocation = false;
  EXPECT_EQ(test::NextHandle(), handle) << "the key stayed open";
  // Nothing is left half done for the next listing.
  EXPECT_TRUE(registry.EnumerateSections(names, count));
  EXPECT_EQ(count, 1);
}

}  // namespace
}  // namespace quillfence
