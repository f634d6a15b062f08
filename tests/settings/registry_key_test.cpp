// The key owner and its reads and writes, checked against the registry as it is reached
// around the code under test.
#include "settings/registry_key.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "next_handle.h"
#include "support/sandbox.h"

namespace quillfence {
namespace {

using namespace std::string_literals;
using test::CreateKey;
using test::GetRawValue;
using test::KeyExists;
using test::SetRawValue;

RegistryLocation User(const std::string& path) {
  return {RegistryRoot::kCurrentUser, path, RegistryView::kDefault};
}

// The bytes the registry holds for what SetRawValue is given: string types as UTF-16 (the
// texts here are ASCII).
std::string Stored(DWORD type, const std::string& written) {
  if (type != REG_SZ) return written;
  std::string wide;
  for (char c : written) wide += std::string{c, '\0'};
  return wide;
}

class RegistryKeyTest : public ::testing::Test {
 protected:
  test::RegistrySandbox sandbox_;
};

// Whatever is opened is closed exactly once: when another key takes its place (moved in,
// or opened over it, also by an opening that fails), when it is closed, when its owner
// goes; never by the owner it was moved out of. The probe sees a key left open when it
// holds the lowest free handle, so each step starts with nothing open.
TEST_F(RegistryKeyTest, EveryKeyOpenedIsClosedOnce) {
  CreateKey(HKEY_CURRENT_USER, "Probe");
  CreateKey(HKEY_CURRENT_USER, "A");
  const std::uintptr_t before = test::NextHandle();
  RegistryKey held;
  ASSERT_EQ(held.Open(User("A"), RegistryKey::kQueryValues), 0);
  {
    RegistryKey other;
    ASSERT_EQ(other.Open(User("A"), RegistryKey::kQueryValues), 0);
    RegistryKey moved(std::move(other));
    EXPECT_FALSE(other);
    held = std::move(moved);
    EXPECT_FALSE(moved);
  }
  EXPECT_TRUE(held);
  EXPECT_EQ(test::NextHandle(), before) << "moved over";
  EXPECT_EQ(held.Close(), 0);

  ASSERT_EQ(held.Open(User("A"), RegistryKey::kQueryValues), 0);
  EXPECT_EQ(held.Open(User("missing"), RegistryKey::kQueryValues), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(held);
  EXPECT_EQ(test::NextHandle(), before) << "a failed opening over it";
  ASSERT_EQ(held.Open(User("A"), RegistryKey::kQueryValues), 0);
  EXPECT_EQ(held.Close(), 0);
  EXPECT_EQ(held.Close(), 0);
  EXPECT_EQ(test::NextHandle(), before) << "closed";
  {
    RegistryKey created;
    ASSERT_EQ(created.Create(User("A\\New"), RegistryKey::kSetValues), 0);
  }
  EXPECT_EQ(test::NextHandle(), before) << "its owner gone";
}

// A value read with its fixed forms: whole (from a room of one byte), as text, as a
// 16-bit boolean and as a number. A value too long for a fixed form answers
// ERROR_MORE_DATA and leaves what was there.
TEST_F(RegistryKeyTest, ValuesReadWholeOrInTheirFixedForms) {
  const std::string big(5000, 'q');
  std::string bigText = "hex:";
  for (std::size_t i = 0; i < big.size(); ++i) bigText += "71";
  struct Case {
    DWORD type;
    std::string bytes;
    std::string text;
    std::int32_t flagStatus;
    bool flag;
    std::int32_t numberStatus;
    std::int32_t number;
  } const cases[] = {
      /* 0 */ {REG_BINARY, "\xFF\xFF"s, "hex:ffff", 0, true, 0, 0xFFFF},
      /* 1 */ {REG_BINARY, "\xFF"s, "hex:ff", 0, false, 0, 0xFF},
      /* 2 */ {REG_BINARY, ""s, "hex:", 0, false, 0, 0},
      /* 3 */
      {REG_DWORD, "\x01\x02\x03\x84"s, "2214789633", ERROR_MORE_DATA, true, 0,
       static_cast<std::int32_t>(0x84030201u)},
      /* 4 */
      {REG_BINARY, "\1\2\3\4\5"s, "hex:0102030405", ERROR_MORE_DATA, true, ERROR_MORE_DATA, -7},
      /* 5 */ {REG_SZ, "abc\0"s, "abc", ERROR_MORE_DATA, true, ERROR_MORE_DATA, -7},
      /* 6 */ {REG_BINARY, big, bigText, ERROR_MORE_DATA, true, ERROR_MORE_DATA, -7},
  };
  RegistryKey key;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    const Case& c = cases[i];
    SetRawValue(HKEY_CURRENT_USER, "K", "v", c.type, c.bytes);
    ASSERT_EQ(key.Open(User("K"), RegistryKey::kQueryValues), 0);

    TypedValue whole;
    whole.bytes = "x";
    EXPECT_EQ(key.Read("v", whole), 0);
    EXPECT_EQ(whole, (TypedValue{c.type, Stored(c.type, c.bytes)}));
    std::optional<std::string> text;
    EXPECT_EQ(key.ReadText("v", text), 0);
    EXPECT_EQ(text, c.text);
    bool flag = true;
    EXPECT_EQ(key.ReadFlag("v", flag), c.flagStatus);
    EXPECT_EQ(flag, c.flag);
    std::int32_t number = -7;
    EXPECT_EQ(key.ReadNumber("v", number), c.numberStatus);
    EXPECT_EQ(number, c.number);
  }
  // A missing value gives nothing and leaves the outputs as they were.
  std::optional<TypedValue> typed = TypedValue{};
  EXPECT_EQ(key.Read("missing", typed), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(typed);
  bool flag = true;
  std::int32_t number = -7;
  EXPECT_EQ(key.ReadFlag("missing", flag), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key.ReadNumber("missing", number), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(flag);
  EXPECT_EQ(number, -7);
}

// What a key holds, listed, with a listing to the end answered by 0; and its stamp.
TEST_F(RegistryKeyTest, ListsAndStampsWhatTheKeyHolds) {
  // Named in the order they are made, which Wine lists by name and Windows as made.
  SetRawValue(HKEY_CURRENT_USER, "K", "a number", REG_DWORD, "\x2A\0\0\0"s);
  SetRawValue(HKEY_CURRENT_USER, "K", "b text", REG_SZ, "x\0y\0"s);
  CreateKey(HKEY_CURRENT_USER, "K\\one");
  CreateKey(HKEY_CURRENT_USER, "K\\two");
  RegistryKey key;
  ASSERT_EQ(key.Open(User("K"), RegistryKey::kQueryValues | RegistryKey::kListSubkeys), 0);

  std::vector<NamedValue> values = {{"stale", "stale"}};
  EXPECT_EQ(key.ListValues(values), 0);
  const std::vector<NamedValue> expected = {
      {"a number", "42", TypedValue{REG_DWORD, "\x2A\0\0\0"s}},
      {"b text", "x", TypedValue{REG_SZ, "x\0\0\0y\0\0\0"s}},
  };
  EXPECT_EQ(values, expected);
  std::vector<std::string> names = {"stale"};
  EXPECT_EQ(key.ListSubkeys(names), 0);
  EXPECT_EQ(names, (std::vector<std::string>{"one", "two"}));
  KeyStamp stamp;
  EXPECT_EQ(key.Stamp(stamp), 0);
  EXPECT_EQ(stamp.values, 2u);
  EXPECT_NE(stamp.lastWrite, 0u);

  // Opened without the right to list, the listing fails and lists nothing.
  ASSERT_EQ(key.Open(User("K"), RegistryKey::kQueryValues), 0);
  EXPECT_EQ(key.ListSubkeys(names), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(names.empty());
}

// Writes put exactly the bytes their form says; deleting what is not there is no failure.
TEST_F(RegistryKeyTest, WritesStoreTheirFormsExactly) {
  RegistryKey key;
  ASSERT_EQ(key.Create(User("W\\Deep"), RegistryKey::kSetValues), 0);
  struct Case {
    std::int32_t status;
    const char* name;
    DWORD type;
    std::string bytes;
  } const cases[] = {
      /* 0 */ {key.WriteText("text", "\xC3\xA9t\xC3\xA9"), "text", REG_SZ, "\xE9t\xE9\0"s},
      /* 1 */ {key.WriteNumber("number", 0x84030201u), "number", REG_DWORD, "\x01\x02\x03\x84"s},
      /* 2 */ {key.WriteFlag("on", true), "on", REG_BINARY, "\xFF\xFF"s},
      /* 3 */ {key.WriteFlag("off", false), "off", REG_BINARY, "\0\0"s},
      /* 4 */ {key.Write("raw", TypedValue{REG_QWORD, "12345678"}), "raw", REG_QWORD, "12345678"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    EXPECT_EQ(cases[i].status, 0);
    DWORD type = REG_NONE;
    std::string bytes;
    ASSERT_TRUE(GetRawValue(HKEY_CURRENT_USER, "W\\Deep", cases[i].name, &type, &bytes));
    EXPECT_EQ(type, cases[i].type);
    EXPECT_EQ(bytes, cases[i].bytes);
  }
  EXPECT_EQ(key.DeleteValue("text"), 0);
  EXPECT_FALSE(GetRawValue(HKEY_CURRENT_USER, "W\\Deep", "text", nullptr, nullptr));
  EXPECT_EQ(key.DeleteValue("text"), 0);
  EXPECT_EQ(key.DeleteSubkey("missing"), 0);
}

// A key opened below another, and a subkey deleted, are in the view of the key they are
// reached from; the other view's key of the same name stays.
TEST_F(RegistryKeyTest, KeysBelowAndDeletedSubkeysStayInTheView) {
  const std::string parent = "SOFTWARE\\Parent";
  struct Case {
    RegistryView view;
    REGSAM access;
    REGSAM other;
  } const cases[] = {
      /* 0 */ {RegistryView::k64Bit, KEY_WOW64_64KEY, KEY_WOW64_32KEY},
      /* 1 */ {RegistryView::k32Bit, KEY_WOW64_32KEY, KEY_WOW64_64KEY},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    const Case& c = cases[i];
    for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
      const std::string seen = view == KEY_WOW64_64KEY ? "64" : "32";
      SetRawValue(HKEY_LOCAL_MACHINE, parent + "\\Child", "", REG_SZ, seen + '\0', view);
      CreateKey(HKEY_LOCAL_MACHINE, parent + "\\Child\\Deep", view);
    }
    RegistryKey base;
    ASSERT_EQ(base.Open({RegistryRoot::kLocalMachine, parent, c.view}, RegistryKey::kCreateSubkeys),
              0);
    RegistryKey child;
    ASSERT_EQ(child.Open(base, "Child", RegistryKey::kQueryValues), 0);
    std::optional<std::string> text;
    EXPECT_EQ(child.ReadText("", text), 0);
    EXPECT_EQ(text, c.view == RegistryView::k64Bit ? "64" : "32");
    child.Close();

    EXPECT_EQ(base.DeleteSubkey("Child"), 0);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, parent + "\\Child", c.access));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, parent + "\\Child\\Deep", c.other));
  }
}

// One call at a location: writes create the key, a key that does not exist holds no
// values and deleting from it is no failure, a refused key says so.
TEST_F(RegistryKeyTest, OneCallAtALocation) {
  std::vector<NamedValue> values = {{"stale", "stale"}};
  EXPECT_EQ(ListValues(User("L\\missing"), values), 0);
  EXPECT_TRUE(values.empty());
  EXPECT_EQ(DeleteValue(User("L\\missing"), "v"), 0);
  EXPECT_EQ(DeleteKey(User("L\\missing"), "sub"), 0);

  EXPECT_EQ(WriteTextValue(User("L\\new"), "a", "text"), 0);
  EXPECT_EQ(WriteNumberValue(User("L\\new"), "b", 7), 0);
  EXPECT_EQ(WriteTypedValue(User("L\\new"), "c", TypedValue{REG_BINARY, "\1\2"}), 0);
  EXPECT_EQ(ListValues(User("L\\new"), values), 0);
  const std::vector<NamedValue> expected = {
      {"a", "text", TypedValue{REG_SZ, "t\0e\0x\0t\0\0\0"s}},
      {"b", "7", TypedValue{REG_DWORD, "\7\0\0\0"s}},
      {"c", "hex:0102", TypedValue{REG_BINARY, "\1\2"}},
  };
  EXPECT_EQ(values, expected);
  EXPECT_EQ(DeleteValue(User("L\\new"), "a"), 0);
  EXPECT_FALSE(GetRawValue(HKEY_CURRENT_USER, "L\\new", "a", nullptr, nullptr));

  CreateKey(HKEY_CURRENT_USER, "L\\tree\\a\\b");
  EXPECT_EQ(DeleteKey(User("L"), "tree"), 0);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "L\\tree"));

  CreateKey(HKEY_CURRENT_USER, "L\\locked");
  test::LockedKey locked(HKEY_CURRENT_USER, "L\\locked");
  EXPECT_EQ(ListValues(User("L\\locked"), values), ERROR_ACCESS_DENIED);
  EXPECT_EQ(WriteTextValue(User("L\\locked"), "t", "text"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(DeleteValue(User("L\\locked"), "t"), ERROR_ACCESS_DENIED);
}

}  // namespace
}  // namespace quillfence
