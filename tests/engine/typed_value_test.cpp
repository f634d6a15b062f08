// A watched value is its registry type and its bytes: YES writes both back, a change of type
// alone is a change, the record keeps both, and an entry of an earlier build's record, which
// holds only the text, still reads and compares by its text until it is stored again.
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "places/watched_places.h"
#include "support/place_rows.h"
#include "win/unique.h"

namespace quillfence::test {
namespace {

constexpr char kEdge[] = "SOFTWARE\\Policies\\Microsoft\\Edge";

struct Raw {
  DWORD type;
  std::string bytes;  // string types as a Western system stores their characters
};

std::string Sz(const std::string& text) {
  return text + std::string(1, '\0');
}

class TypedValueTest : public EngineTest {
 protected:
  void Rerun() {
    engine.reset();
    host = ScriptedHost();
    engine = std::make_unique<Engine>(host, cipher, build::kDatabasePassword, folder.path(),
                                      WatchedPlaces());
  }
  static void Set(const WatchedPlace& place, const Raw& raw) {
    SetRawValue(HKEY_LOCAL_MACHINE, KeyOf(place), ValueOf(place), raw.type, raw.bytes);
  }
  static Raw Get(const WatchedPlace& place) {
    Raw raw{REG_NONE, "(missing)"};
    GetRawValue(HKEY_LOCAL_MACHINE, KeyOf(place), ValueOf(place), &raw.type, &raw.bytes);
    return raw;
  }
  // The record entry of a row as an earlier build wrote it: the enciphered text alone.
  void WriteOldEntry(const WatchedPlace& place, const std::string& text) {
    SetRawValue(HKEY_CURRENT_USER, kSettingsKey, place.recordName, REG_SZ,
                Sz(cipher.EncryptString(text, build::kDatabasePassword)));
  }
};

const WatchedPlace& HomePage() {
  return WatchedPlaces()[Row(RegistryRoot::kLocalMachine, kEdge, "HomepageLocation")];
}

// Each type of value, changed to a text and undone: the old type and bytes come back, not
// their text as REG_SZ.
TEST_F(TypedValueTest, UndoWritesTheTypeAndTheBytesBack) {
  const WatchedPlace& place = HomePage();
  const Raw cases[] = {
      /* 0 */ {REG_BINARY, std::string("\x01\x02\xff", 3)},
      /* 1 */ {REG_EXPAND_SZ, Sz("%SystemRoot%\\home.htm")},
      /* 2 */ {REG_MULTI_SZ, std::string("http://a.example/\0http://b.example/\0\0", 37)},
      /* 3 */ {REG_QWORD, std::string("\x01\x00\x00\x00\x02\x00\x00\x00", 8)},
      /* 4 */ {REG_DWORD, std::string("\x07\x00\x00\x00", 4)},
      /* 5 */ {REG_SZ, std::string("text\0after its NUL", 18)},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    engine.reset();
    sandbox.reset();
    sandbox = std::make_unique<RegistrySandbox>();
    Rerun();
    Set(place, cases[i]);
    // As the registry keeps it (a string's count takes in a NUL that follows it).
    const Raw before = Get(place);
    ASSERT_EQ(before.type, cases[i].type);
    engine->StartupCheck();
    Set(place, {REG_SZ, Sz("http://hijack.example/")});
    host.answers = {kYes};
    engine->CheckSettings();
    ASSERT_EQ(host.pageQuestions.size(), 1u);
    const Raw back = Get(place);
    EXPECT_EQ(back.type, before.type);
    EXPECT_EQ(back.bytes, before.bytes);
    engine->CheckSettings();
    EXPECT_EQ(host.pageQuestions.size(), 1u) << "the value put back was asked about";
  }
}

// A REG_BINARY 01 02 ff replaced by the REG_SZ text "hex:0102ff" reads alike and is a
// change all the same; the alert tells the two apart by their types.
TEST_F(TypedValueTest, AChangeOfTypeAloneIsAChange) {
  const WatchedPlace& place = HomePage();
  Set(place, {REG_BINARY, std::string("\x01\x02\xff", 3)});
  engine->StartupCheck();
  Set(place, {REG_SZ, Sz("hex:0102ff")});
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 1u);
  EXPECT_EQ(host.pageQuestions[0].oldValue, "hex:0102ff (REG_BINARY)");
  EXPECT_EQ(host.pageQuestions[0].newValue, "hex:0102ff (REG_SZ)");
  EXPECT_EQ(Get(place).type, static_cast<DWORD>(REG_BINARY));

  // NO keeps the new type, in the record too: the next run asks nothing, and the old type
  // coming back is a change again.
  Set(place, {REG_SZ, Sz("hex:0102ff")});
  host.answers = {kNo};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 2u);
  Rerun();
  engine->StartupCheck();
  EXPECT_TRUE(host.pageQuestions.empty());
  Set(place, {REG_BINARY, std::string("\x01\x02\xff", 3)});
  host.answers = {kNo};
  engine->CheckSettings();
  EXPECT_EQ(host.pageQuestions.size(), 1u);
}

// A record entry of an earlier build holds the text alone. It reads; a present value that
// reads as that text is no change, and the next save stores it with its type; a present
// value that reads otherwise is asked about against the old text, whose undo writes it
// back as a REG_SZ, all an old entry knows.
TEST_F(TypedValueTest, AnOldEntryReadsAndIsUpgradedOnTheNextSave) {
  const WatchedPlace& place = HomePage();
  const std::size_t row = Row(RegistryRoot::kLocalMachine, kEdge, "HomepageLocation");
  SetUsualPages();
  engine->StartupCheck();  // a record, then its entry replaced by an old one
  WriteOldEntry(place, "hex:0102ff");
  StoredRecord old = engine->ReadStoredRecord();
  ASSERT_TRUE(old.rows[row].has_value());
  EXPECT_EQ(old.rows[row]->text, "hex:0102ff");
  EXPECT_FALSE(old.rows[row]->typed.has_value());

  Set(place, {REG_BINARY, std::string("\x01\x02\xff", 3)});
  Rerun();
  engine->StartupCheck();
  EXPECT_TRUE(host.pageQuestions.empty());
  engine->SaveBaseline();
  StoredRecord upgraded = engine->ReadStoredRecord();
  ASSERT_TRUE(upgraded.rows[row].has_value());
  ASSERT_TRUE(upgraded.rows[row]->typed.has_value());
  EXPECT_EQ(upgraded.rows[row]->typed->type, static_cast<std::uint32_t>(REG_BINARY));
  EXPECT_EQ(upgraded.rows[row]->typed->bytes, std::string("\x01\x02\xff", 3));

  WriteOldEntry(place, "http://old.example/");
  Rerun();
  host.answers = {kYes};
  engine->StartupCheck();
  ASSERT_EQ(host.pageQuestions.size(), 1u);
  EXPECT_EQ(host.pageQuestions[0].oldValue, "http://old.example/");
  EXPECT_EQ(host.pageQuestions[0].newValue, "hex:0102ff");
  const Raw back = Get(place);
  EXPECT_EQ(back.type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(back.bytes, Sz("http://old.example/"));
}

// A list item is put back with its type and bytes too, also from the record of an earlier
// run.
TEST_F(TypedValueTest, ListItemsComeBackWithTheirType) {
  const std::string key = std::string(kEdge) + "\\RestoreOnStartupURLs";
  const Raw expand{REG_EXPAND_SZ, Sz("%USERPROFILE%\\start.htm")};
  SetRawValue(HKEY_LOCAL_MACHINE, key, "1", expand.type, expand.bytes);
  engine->StartupCheck();
  auto item = [&](const std::string& name) {
    Raw raw{REG_NONE, "(missing)"};
    GetRawValue(HKEY_LOCAL_MACHINE, key, name, &raw.type, &raw.bytes);
    return raw;
  };
  const Raw before = item("1");
  auto deleteItem = [&](const std::string& name) {
    UniqueHkey handle;
    ASSERT_EQ(::RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_SET_VALUE, handle.put()), 0);
    ASSERT_EQ(::RegDeleteValueA(handle.get(), name.c_str()), 0);
  };
  deleteItem("1");
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 1u);
  EXPECT_EQ(item("1").type, before.type);
  EXPECT_EQ(item("1").bytes, before.bytes);

  // Added and kept (NO), then removed after a restart: the stored item goes back typed.
  const Raw binary{REG_BINARY, std::string("\x01\x02\xff", 3)};
  SetRawValue(HKEY_LOCAL_MACHINE, key, "2", binary.type, binary.bytes);
  host.answers = {kNo};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 2u);
  Rerun();
  engine->StartupCheck();
  EXPECT_TRUE(host.pageQuestions.empty());
  deleteItem("2");
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 1u);
  EXPECT_EQ(host.pageQuestions[0].oldValue, "hex:0102ff");
  EXPECT_EQ(item("2").type, static_cast<DWORD>(REG_BINARY));
  EXPECT_EQ(item("2").bytes, binary.bytes);
}

// The record's form of a typed value: it reads back as it was, and no text read as an
// earlier build stored it (a text never starts with a NUL) reads as a typed one.
TEST(TypedValueRecord, EncodesAndDecodesTypeAndBytes) {
  const WatchedPlace& place = HomePage();
  PlaceState state;
  state.typed = TypedValue{REG_BINARY, std::string("\x00\x01:\xff", 4)};
  state.text = TypedValueText(*state.typed);
  const std::string encoded = EncodeState(place, state);
  EXPECT_EQ(encoded[0], '\0');
  EXPECT_EQ(DecodeState(place, encoded), state);
  for (const char* text : {"hex:0102ff", "T1:32:x", "", kNone}) {
    std::optional<PlaceState> old = DecodeState(place, text);
    ASSERT_TRUE(old.has_value()) << text;
    EXPECT_EQ(old->text, text);
    EXPECT_FALSE(old->typed.has_value()) << text;
  }
  EXPECT_FALSE(DecodeState(place, std::string("\0T1:3", 5)).has_value());

  // Lists: an earlier build's form (name and text) still reads; items with their value
  // read back as they were.
  const WatchedPlace& list = WatchedPlaces()[Row(
      RegistryRoot::kLocalMachine, std::string(kEdge) + "\\RestoreOnStartupURLs", "")];
  std::optional<PlaceState> old = DecodeState(list, "L1:19:http://a/");
  ASSERT_TRUE(old.has_value());
  ASSERT_EQ(old->items.size(), 1u);
  EXPECT_EQ(old->items[0].text, "http://a/");
  EXPECT_FALSE(old->items[0].typed.has_value());
  PlaceState items;
  items.items.push_back({"1", "hex:01", TypedValue{REG_BINARY, std::string(1, '\x01')}});
  items.items.push_back({"2", "http://b/"});
  EXPECT_EQ(DecodeState(list, EncodeState(list, items)), items);
}

}  // namespace
}  // namespace quillfence::test
