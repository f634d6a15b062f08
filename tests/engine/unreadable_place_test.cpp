// A watched place that cannot be read (its key's DACL denies this user) is no change: no
// question, one log line with the Windows error, the protection shown partial until the
// place can be read again, and then the place is compared with the baseline it had.
#include <gtest/gtest.h>

#include <vector>

#include "win/error_words.h"
#include "engine_fixture.h"
#include "places/watched_places.h"
#include "support/place_rows.h"

namespace quillfence::test {
namespace {

HKEY HiveKey(RegistryRoot root) {
  return root == RegistryRoot::kCurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

// A REG_SZ value as the registry holds it.
std::string Sz(const std::string& text) {
  return text + std::string(1, '\0');
}

// The rows that read the key of `place`: every one of them becomes unreadable with it.
std::vector<std::size_t> RowsOfKey(const WatchedPlace& place) {
  std::vector<std::size_t> rows;
  const auto& table = WatchedPlaces();
  for (std::size_t row = 0; row < table.size(); ++row) {
    if (!IsRegistryPlace(table[row])) continue;
    if (RootOf(table[row]) == RootOf(place) && KeyOf(table[row]) == KeyOf(place) &&
        RegistryOf(table[row]).key().view == RegistryOf(place).key().view) {
      rows.push_back(row);
    }
  }
  return rows;
}

class UnreadablePlaceTest : public EngineTest {
 protected:
  // The value the case sets in its place: a text for value rows, item "1" for lists, a
  // subkey for the BHO key.
  void Put(const WatchedPlace& place, const std::string& text) {
    if (KindOf(place) == PlaceKind::kSubkeys) {
      CreateKey(HiveKey(RootOf(place)), KeyOf(place) + "\\" + text);
    } else {
      SetRawValue(HiveKey(RootOf(place)), KeyOf(place), IsList(place) ? "1" : ValueOf(place),
                  REG_SZ, Sz(text));
    }
  }
  // The key replaced by one this user may not open. The guard keeps its keys open, and a
  // handle keeps the rights it was opened with, so the key is deleted and made again, as a
  // program that takes a key away from the user does.
  std::unique_ptr<LockedKey> Lock(const WatchedPlace& place, const std::string& text) {
    ::RegDeleteTreeA(HiveKey(RootOf(place)), KeyOf(place).c_str());
    Put(place, text);
    return std::make_unique<LockedKey>(HiveKey(RootOf(place)), KeyOf(place));
  }
};

struct Case {
  std::size_t row;
  const char* value;
};

std::vector<Case> Cases() {
  const auto bho = static_cast<std::size_t>(&BhoRow(RegistryView::k64Bit) - WatchedPlaces().data());
  return {
      /* 0 */ {static_cast<std::size_t>(Page::kStart), "http://home.example/"},
      /* 1 */
      {Row(RegistryRoot::kLocalMachine, "SOFTWARE\\Policies\\Microsoft\\Edge", "HomepageLocation"),
       "http://edge.example/"},
      /* 2 */
      {Row(RegistryRoot::kCurrentUser, "SOFTWARE\\Policies\\Google\\Chrome\\RestoreOnStartupURLs",
           ""),
       "http://chrome.example/"},
      /* 3 */ {bho, "{AAAAAAAA-0000-0000-0000-000000000001}"},
  };
}

// Made unreadable while the guard runs: nothing is asked however often it looks, the log
// says so once per place, the status is partial; readable again, the log says so once,
// the status is whole, and the place is compared with its baseline of before.
TEST_F(UnreadablePlaceTest, UnreadableIsNoChangeAndIsSaidOnce) {
  const std::vector<Case> cases = Cases();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    const WatchedPlace& place = WatchedPlaces()[cases[i].row];
    engine.reset();
    sandbox.reset();
    sandbox = std::make_unique<RegistrySandbox>();
    host = ScriptedHost();
    engine = std::make_unique<Engine>(host, cipher, build::kDatabasePassword, folder.path(),
                                      WatchedPlaces());
    Put(place, cases[i].value);
    engine->StartupCheck();
    engine->CheckSettings();
    ASSERT_TRUE(host.log.empty());

    std::unique_ptr<LockedKey> locked = Lock(place, cases[i].value);
    ASSERT_FALSE(KeyExists(HiveKey(RootOf(place)), KeyOf(place))) << "the lock does not hold";
    for (int tick = 0; tick < 3; ++tick) engine->CheckSettings();
    EXPECT_TRUE(host.pageQuestions.empty());
    EXPECT_TRUE(host.bhoQuestions.empty());
    std::vector<std::string> said;
    for (std::size_t row : RowsOfKey(place)) {
      said.push_back(UnreadableMessage(WatchedPlaces()[row].source->Name(), 5));
      EXPECT_TRUE(engine->unreadable(row)) << row;
    }
    EXPECT_EQ(host.log, said);
    EXPECT_EQ(host.partial, std::vector<bool>{true});
    EXPECT_TRUE(engine->partial());

    locked.reset();
    host.log.clear();
    engine->CheckSettings();
    engine->CheckSettings();
    EXPECT_TRUE(host.pageQuestions.empty());
    EXPECT_TRUE(host.bhoQuestions.empty());
    said.clear();
    for (std::size_t row : RowsOfKey(place)) {
      said.push_back(ReadableAgainMessage(WatchedPlaces()[row].source->Name()));
    }
    EXPECT_EQ(host.log, said);
    EXPECT_EQ(host.partial, (std::vector<bool>{true, false}));
  }
}

// The log line names the place and the Windows error with the system's words for it.
TEST(UnreadableMessage, NamesThePlaceAndTheError) {
  const WatchedPlace& place = WatchedPlaces()[Row(
      RegistryRoot::kLocalMachine, "SOFTWARE\\Policies\\Microsoft\\Edge", "HomepageLocation")];
  const std::string line = UnreadableMessage(place.source->Name(), 5);
  EXPECT_EQ(
      line.rfind(
          " - Cannot read HKLM\\SOFTWARE\\Policies\\Microsoft\\Edge\\HomepageLocation (error 5", 0),
      0u)
      << line;
  // The system's words, in the user's language.
  const std::string why = ErrorMeaning(5);
  EXPECT_FALSE(why.empty());
  EXPECT_NE(line.find("(error 5: " + why + ") - protection is partial"), std::string::npos) << line;
  EXPECT_EQ(BhoRow(RegistryView::k32Bit).source->Name(),
            std::string("HKLM\\") + kBhoKey + " (32-bit)");
}

// A place that was unreadable gives no "<none>" to accept: once readable and changed, the
// question's old value is the one from before, and YES puts that back.
TEST_F(UnreadablePlaceTest, ChangeAfterwardsIsAskedAgainstTheOldValue) {
  const WatchedPlace& place = WatchedPlaces()[Row(
      RegistryRoot::kLocalMachine, "SOFTWARE\\Policies\\Microsoft\\Edge", "HomepageLocation")];
  Put(place, "http://old.example/");
  engine->StartupCheck();
  {
    auto locked = Lock(place, "http://old.example/");
    engine->CheckSettings();
  }
  Put(place, "http://new.example/");
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 1u);
  EXPECT_EQ(host.pageQuestions[0].oldValue, "http://old.example/");
  EXPECT_EQ(host.pageQuestions[0].newValue, "http://new.example/");
  DWORD type = 0;
  std::string bytes;
  ASSERT_TRUE(GetRawValue(HKEY_LOCAL_MACHINE, KeyOf(place), ValueOf(place), &type, &bytes));
  EXPECT_EQ(bytes, Sz("http://old.example/"));
}

// Unreadable at start: the stored entry is not compared with a "<none>" and nothing is
// asked; the place is compared with the stored entry once it can be read.
TEST_F(UnreadablePlaceTest, UnreadableAtStartIsComparedOnceReadable) {
  SetUsualPages();
  engine->StartupCheck();  // the first run stores the pages
  engine.reset();
  host = ScriptedHost();
  auto locked = std::make_unique<LockedKey>(HKEY_CURRENT_USER, kIeMainKey);
  engine = std::make_unique<Engine>(host, cipher, build::kDatabasePassword, folder.path(),
                                    WatchedPlaces());
  engine->StartupCheck();
  EXPECT_TRUE(host.pageQuestions.empty());
  EXPECT_EQ(host.log.size(), kPageCount);
  EXPECT_EQ(host.partial, std::vector<bool>{true});
  // The stored record still holds the pages: a save on the way keeps the stored entries.
  EXPECT_EQ(StoredPage(engine->ReadStoredRecord(), Page::kStart), "http://home.example/");

  locked.reset();
  SetPage(Page::kStart, "http://hijack.example/");
  host.answers = {kNo};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 1u);
  EXPECT_EQ(host.pageQuestions[0].oldValue, "http://home.example/");
  EXPECT_EQ(host.partial, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace quillfence::test
