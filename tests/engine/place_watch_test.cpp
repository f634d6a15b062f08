// Policy places against the real (sandboxed) registry: reading values and lists, the
// changes between two states, undoing them, and the record's form of a state.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "engine/names.h"
#include "engine/place_watch.h"
#include "support/place_rows.h"
#include "support/sandbox.h"
#include "win/unique.h"

namespace quillfence::test {
namespace {

const std::string kEdge = "SOFTWARE\\Policies\\Microsoft\\Edge";
const std::string kForcelist = kEdge + "\\ExtensionInstallForcelist";
const std::string kStartup = kEdge + "\\RestoreOnStartupURLs";

std::string Sz(const std::string& text) {
  return text + std::string(1, '\0');
}

// Written with the wide function, as a program of today writes its policies.
void SetWideText(HKEY root, const std::wstring& key, const std::wstring& name,
                 const std::wstring& text) {
  UniqueHkey handle;
  ASSERT_EQ(::RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              handle.put(), nullptr),
            ERROR_SUCCESS);
  ::RegSetValueExW(handle.get(), name.c_str(), 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

class PlaceWatchTest : public ::testing::Test {
 protected:
  void SetUp() override { sandbox = std::make_unique<RegistrySandbox>(); }
  void TearDown() override { sandbox.reset(); }

  PlaceState Read(std::size_t row) {
    SourceReader reader;
    return WatchedPlaces()[row].source->Read(reader).value();
  }

  std::unique_ptr<RegistrySandbox> sandbox;
};

std::pair<std::string, std::string> NameAndText(const NamedValue& item) {
  return {item.name, item.text};
}

TEST_F(PlaceWatchTest, ReadsValuesOfEveryTypeAndLists) {
  std::size_t home = Row(RegistryRoot::kCurrentUser, kEdge, "HomepageLocation");
  std::size_t restore = Row(RegistryRoot::kLocalMachine, kEdge, "RestoreOnStartup");
  std::size_t startup = Row(RegistryRoot::kCurrentUser, kStartup, "");
  EXPECT_EQ(Read(home).text, kNone);
  EXPECT_TRUE(Read(startup).items.empty());

  // Wide text keeps characters of any script.
  SetWideText(HKEY_CURRENT_USER, L"SOFTWARE\\Policies\\Microsoft\\Edge", L"HomepageLocation",
              L"http://start.example/\u3042");
  EXPECT_EQ(Read(home).text, "http://start.example/\xE3\x81\x82");
  SetRawValue(HKEY_LOCAL_MACHINE, kEdge, "RestoreOnStartup", REG_DWORD,
              std::string("\x04\x00\x00\x00", 4));
  EXPECT_EQ(Read(restore).text, "4");
  SetRawValue(HKEY_CURRENT_USER, kStartup, "1", REG_SZ, Sz("http://a.example/"));
  SetRawValue(HKEY_CURRENT_USER, kStartup, "2", REG_SZ, Sz("http://b.example/"));
  PlaceState list = Read(startup);
  ASSERT_EQ(list.items.size(), 2u);
  // Each item with its name and text, and the value as the registry holds it.
  EXPECT_EQ(NameAndText(list.items[0]), (NameAndText({"1", "http://a.example/"})));
  EXPECT_EQ(NameAndText(list.items[1]), (NameAndText({"2", "http://b.example/"})));
  ASSERT_TRUE(list.items[0].typed.has_value());
  EXPECT_EQ(list.items[0].typed->type, static_cast<std::uint32_t>(REG_SZ));
  // A DWORD row that holds text, and a text row that holds bytes, still read as a change.
  SetRawValue(HKEY_LOCAL_MACHINE, kEdge, "RestoreOnStartup", REG_SZ, Sz("4x"));
  EXPECT_EQ(Read(restore).text, "4x");
  SetRawValue(HKEY_CURRENT_USER, kEdge, "HomepageLocation", REG_BINARY, "\x01\xab");
  EXPECT_EQ(Read(home).text, "hex:01ab");
}

TEST_F(PlaceWatchTest, ListChangesAreItems) {
  std::size_t row = Row(RegistryRoot::kCurrentUser, kForcelist, "");
  const WatchedPlace& place = WatchedPlaces()[row];
  const std::string item = "abcdefghijklmnopabcdefghijklmnop;https://u.example/crx";
  PlaceState baseline;
  baseline.items = {{"1", "kept"}, {"2", "dropped"}};
  PlaceState current;
  current.items = {{"2", "kept"}, {"3", item}};
  std::vector<PlaceChange> changes = ComparePlace(place, row, baseline, current);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_TRUE(changes[0].itemAdded);
  EXPECT_EQ(changes[0].oldValue, kNone);
  EXPECT_EQ(changes[0].newValue, item);
  EXPECT_EQ(changes[0].shownNew,
            DescribeExtensions({{"abcdefghijklmnopabcdefghijklmnop", "https://u.example/crx"}}));
  EXPECT_EQ(changes[0].lookups, std::vector<std::string>{"abcdefghijklmnopabcdefghijklmnop"});
  EXPECT_FALSE(changes[1].itemAdded);
  EXPECT_EQ(changes[1].oldValue, "dropped");
  EXPECT_EQ(changes[1].newValue, kNone);

  // Renumbered items are no change.
  PlaceState renumbered;
  renumbered.items = {{"7", "dropped"}, {"9", "kept"}};
  EXPECT_TRUE(ComparePlace(place, row, baseline, renumbered).empty());

  for (const PlaceChange& change : changes) AcceptChange(place, change, baseline);
  EXPECT_TRUE(ComparePlace(place, row, baseline, current).empty());
}

TEST_F(PlaceWatchTest, UndoPutsBackOrDeletes) {
  std::size_t list = Row(RegistryRoot::kCurrentUser, kStartup, "");
  std::size_t number = Row(RegistryRoot::kCurrentUser, kEdge, "HomepageIsNewTabPage");
  std::size_t text = Row(RegistryRoot::kCurrentUser, kEdge, "HomepageLocation");
  const auto& table = WatchedPlaces();

  // A removed item goes back under its number, or after the last one when that is taken,
  // unless the list holds it as often as it was accepted.
  SetRawValue(HKEY_CURRENT_USER, kStartup, "1", REG_SZ, Sz("http://other.example/"));
  PlaceChange removed;
  removed.item = NamedValue{"1", "http://mine.example/"};
  removed.acceptedCount = 1;
  EXPECT_EQ(table[list].source->Undo(removed), 0);
  PlaceState state = Read(list);
  ASSERT_EQ(state.items.size(), 2u);
  EXPECT_EQ(NameAndText(state.items[1]), (NameAndText({"2", "http://mine.example/"})));
  EXPECT_EQ(table[list].source->Undo(removed), kNothingToUndo);
  EXPECT_EQ(Read(list).items.size(), 2u);

  // An added item is deleted by its text, wherever it stands; an item that is not there is
  // nothing to undo, and neither is one the list holds only as often as accepted.
  PlaceChange added;
  added.item = NamedValue{"1", "http://gone-since.example/"};
  added.itemAdded = true;
  EXPECT_EQ(table[list].source->Undo(added), kNothingToUndo);
  EXPECT_EQ(Read(list).items.size(), 2u);
  added.item = NamedValue{"1", "http://mine.example/"};
  added.acceptedCount = 1;
  EXPECT_EQ(table[list].source->Undo(added), kNothingToUndo);
  added.acceptedCount = 0;
  EXPECT_EQ(table[list].source->Undo(added), 0);
  ASSERT_EQ(Read(list).items.size(), 1u);
  EXPECT_EQ(NameAndText(Read(list).items[0]), (NameAndText({"1", "http://other.example/"})));

  // A value is written back with its row's type, or deleted when there was none.
  PlaceChange change;
  change.oldValue = "1";
  EXPECT_EQ(table[number].source->Undo(change), 0);
  DWORD type = 0;
  std::string bytes;
  ASSERT_TRUE(GetRawValue(HKEY_CURRENT_USER, kEdge, "HomepageIsNewTabPage", &type, &bytes));
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(bytes, std::string("\x01\x00\x00\x00", 4));
  change.oldValue = kNone;
  EXPECT_EQ(table[number].source->Undo(change), 0);
  EXPECT_FALSE(GetRawValue(HKEY_CURRENT_USER, kEdge, "HomepageIsNewTabPage", &type, &bytes));
  change.oldValue = "http://home.example/";
  EXPECT_EQ(table[text].source->Undo(change), 0);
  EXPECT_EQ(Read(text).text, "http://home.example/");
}

TEST_F(PlaceWatchTest, RecordFormRoundTripsAndRefusesDamage) {
  const WatchedPlace& list = WatchedPlaces()[Row(RegistryRoot::kLocalMachine, kForcelist, "")];
  const WatchedPlace& value =
      WatchedPlaces()[Row(RegistryRoot::kLocalMachine, kEdge, "HomepageLocation")];
  PlaceState state;
  state.items = {{"1", "a;b:c"}, {"", ""}, {"10", std::string("x\0y", 3)}};
  EXPECT_EQ(DecodeState(list, EncodeState(list, state)), state);
  EXPECT_EQ(DecodeState(list, EncodeState(list, PlaceState{})), PlaceState{});
  PlaceState text;
  text.text = "http://a.example/";
  EXPECT_EQ(DecodeState(value, EncodeState(value, text)), text);
  // Items whose text says what their value means keep both, beside one known by its text
  // alone (an earlier build's).
  PlaceState meanings;
  meanings.items = {{"ProxyEnable", "Proxy switch: on", TypedValue{4, std::string("\1\0\0\0", 4)}},
                    {"ProxyServer", "Proxy server: a:1"}};
  EXPECT_EQ(DecodeState(list, EncodeState(list, meanings)), meanings);

  const std::string damaged[] = {"",       "X",         "L1",        "L1:a",
                                 "L1:a1:", "L2:ab3:cd", "L-1:a0:",   "L99999999999:a0:",
                                 "L:a0:",  "M1:a",      "M1:a1:t1:4"};
  for (std::size_t i = 0; i < std::size(damaged); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    EXPECT_FALSE(DecodeState(list, damaged[i]));
  }
}

}  // namespace
}  // namespace quillfence::test
