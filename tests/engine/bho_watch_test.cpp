#include <gtest/gtest.h>

#include <cstdio>

#include "database_files.h"
#include "support/place_rows.h"
#include "places/watched_places.h"
#include "engine_fixture.h"
#include "settings/modRegistry.h"
#include "win/error_words.h"

namespace quillfence::test {
namespace {

constexpr char kA[] = "{AAAAAAAA-0000-0000-0000-000000000001}";
constexpr char kB[] = "{BBBBBBBB-0000-0000-0000-000000000002}";
constexpr char kC[] = "{CCCCCCCC-0000-0000-0000-000000000003}";

using BhoWatchTest = EngineTest;

TEST_F(BhoWatchTest, BaselineListIsThePresentSubkeysInRegistryOrder) {
  engine->TakeCurrentBaselines();
  EXPECT_TRUE(AcceptedBhos(*engine, RegistryView::k64Bit).empty());
  AddBho(kB);
  AddBho(kA);
  engine->TakeCurrentBaselines();
  // Wine, like Windows, enumerates subkeys in name order.
  EXPECT_EQ(AcceptedBhos(*engine, RegistryView::k64Bit), (std::vector<std::string>{kA, kB}));
}

TEST_F(BhoWatchTest, YesRemovesTheWholeRegistrationAndLeavesTheClassAlone) {
  AddBho(kA);
  engine->TakeCurrentBaselines();
  AddBho(kB);
  CreateKey(HKEY_LOCAL_MACHINE, BhoPath(kB) + "\\Settings");  // a subkey of its own
  const std::string classKey = std::string("SOFTWARE\\Classes\\CLSID\\") + kB;
  SetRawValue(HKEY_LOCAL_MACHINE, classKey + "\\ProgID", "", REG_SZ,
              std::string("Bad.Helper\0", 11));
  SetRawValue(HKEY_LOCAL_MACHINE, classKey + "\\InProcServer32", "", REG_SZ,
              std::string("C:\\bad\\helper.dll\0", 18));
  host.answers = {kYes};
  engine->CheckSettings();

  ASSERT_EQ(host.bhoQuestions.size(), 1u);
  EXPECT_EQ(host.bhoQuestions[0].clsid, kB);
  EXPECT_EQ(host.bhoQuestions[0].progId, "Bad.Helper");
  EXPECT_EQ(host.bhoQuestions[0].location, "C:\\bad\\helper.dll");
  EXPECT_EQ(host.bhoQuestions[0].spywareLine, "");
  EXPECT_FALSE(BhoExists(kB));
  EXPECT_TRUE(BhoExists(kA));
  EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, classKey + "\\ProgID"));
  EXPECT_EQ(host.log,
            std::vector<std::string>{" - New BHO detected (64-bit) - action: remove entries"});
  EXPECT_EQ(host.successes,
            std::vector<std::string>{std::string("BHO Registry entries removed ") + kB});
  EXPECT_EQ(AcceptedBhos(*engine, RegistryView::k64Bit), std::vector<std::string>{kA});
}

TEST_F(BhoWatchTest, NoAcceptsForGoodAndStores) {
  AddBho(kB);
  host.answers = {kNo};
  engine->CheckSettings();
  ASSERT_EQ(host.bhoQuestions.size(), 1u);
  EXPECT_EQ(host.bhoQuestions[0].progId, "n/a");  // no class registration
  EXPECT_EQ(host.bhoQuestions[0].location, "n/a");
  EXPECT_EQ(host.log, std::vector<std::string>{" - New BHO detected (64-bit) - action: keep"});
  EXPECT_EQ(StoredBhos(engine->ReadStoredRecord()), std::vector<std::string>{kB});

  // Uninstalled and registered again: still accepted.
  ASSERT_EQ(::RegDeleteTreeA(HKEY_LOCAL_MACHINE, BhoPath(kB).c_str()), 0);
  AddBho(kC);
  host.answers = {kNo};
  engine->CheckSettings();
  AddBho(kB);
  engine->CheckSettings();
  EXPECT_EQ(host.bhoQuestions.size(), 2u);
}

TEST_F(BhoWatchTest, TwoNewBhosYesDefersTheSecondNoAsksItAtOnce) {
  AddBho(kB);
  AddBho(kC);
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.bhoQuestions.size(), 1u);
  EXPECT_EQ(host.bhoQuestions[0].clsid, kB);
  host.answers = {kNo};
  engine->CheckSettings();
  ASSERT_EQ(host.bhoQuestions.size(), 2u);
  EXPECT_EQ(host.bhoQuestions[1].clsid, kC);

  AddBho(kA);
  AddBho(kB);
  host.answers = {kNo, kNo};
  engine->CheckSettings();
  ASSERT_EQ(host.bhoQuestions.size(), 4u);
  EXPECT_EQ(host.bhoQuestions[2].clsid, kA);
  EXPECT_EQ(host.bhoQuestions[3].clsid, kB);
}

TEST_F(BhoWatchTest, LetterCaseMakesADifferentName) {
  std::string lower = kA;
  for (char& c : lower) c = static_cast<char>(::tolower(static_cast<unsigned char>(c)));
  SetAcceptedBhos(*engine, RegistryView::k64Bit, {lower});
  AddBho(kA);
  host.answers = {kNo};
  engine->CheckSettings();
  EXPECT_EQ(host.bhoQuestions.size(), 1u);
}

// The last BHO of the key removed with YES is gone: later ticks ask nothing, it is not
// accepted, and registered again it is asked about again. The same when the whole BHO key
// goes.
TEST_F(BhoWatchTest, LastSubkeyRemovedIsNotAskedAgain) {
  AddBho(kB);
  host.answers = {kYes, kYes};
  engine->CheckSettings();
  EXPECT_FALSE(BhoExists(kB));
  engine->CheckSettings();  // nothing enumerated: nothing new
  engine->CheckSettings();
  EXPECT_EQ(host.bhoQuestions.size(), 1u);
  EXPECT_TRUE(AcceptedBhos(*engine, RegistryView::k64Bit).empty());

  AddBho(kB);
  engine->CheckSettings();
  ASSERT_EQ(host.bhoQuestions.size(), 2u);
  EXPECT_FALSE(BhoExists(kB));

  AddBho(kB);
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.bhoQuestions.size(), 3u);
  const std::string bhoKey = kBhoKey;
  const std::size_t slash = bhoKey.find_last_of('\\');
  ASSERT_EQ(DeleteRegKey("HKLM", bhoKey.substr(0, slash), bhoKey.substr(slash + 1)), kStatusDone);
  engine->CheckSettings();  // no BHO key at all: nothing new
  EXPECT_EQ(host.bhoQuestions.size(), 3u);
}

// A registration that cannot be removed is not reported as removed, and is asked again.
TEST_F(BhoWatchTest, RefusedRemovalIsLoggedAsFailed) {
  AddBho(kB);
  LockedKey locked(HKEY_LOCAL_MACHINE, BhoPath(kB));
  host.answers = {kYes};
  engine->CheckSettings();
  EXPECT_EQ(host.log, std::vector<std::string>{" - New BHO detected (64-bit) - action: remove "
                                               "entries - FAILED (" +
                                               ErrorWords(5) + ") - needs administrator rights"});
  EXPECT_TRUE(host.successes.empty());
  host.answers = {kNo};
  engine->CheckSettings();  // still listed under the BHO key: asked again
  EXPECT_EQ(host.bhoQuestions.size(), 2u);
}

// A flood of BHOs: each is asked about on its own, five at most while the flood lasts, and
// the rest is one question. Answered NO in one pass; answered YES, where each removal
// leaves the next name to the next pass, over several passes.
TEST_F(BhoWatchTest, AFloodIsFiveQuestionsThenTheRestInOne) {
  std::vector<std::string> names;
  for (int i = 0; i < 12; ++i) {
    char clsid[64];
    std::snprintf(clsid, sizeof clsid, "{%08d-0000-0000-0000-000000000000}", i);
    names.push_back(clsid);
  }
  const std::string rest = "7 added (first 5 shown): " + names[5] + ", " + names[6] + ", " +
                           names[7] + ", " + names[8] + ", " + names[9];
  const std::vector<std::string> restNames(names.begin() + 5, names.end());
  for (bool answer : {kNo, kYes}) {
    SCOPED_TRACE(answer ? "YES" : "NO");
    ::RegDeleteTreeA(HKEY_LOCAL_MACHINE, kBhoKey);
    engine = std::make_unique<Engine>(host, cipher, build::kDatabasePassword, folder.path(),
                                      WatchedPlaces());
    host = ScriptedHost();
    engine->TakeCurrentBaselines();
    for (const std::string& name : names) AddBho(name);
    for (int pass = 0; pass < 6; ++pass) {
      host.answers = {answer};
      if (!answer) host.answers.assign(6, kNo);
      engine->CheckSettings();
      if (!answer) break;
    }
    ASSERT_EQ(host.bhoQuestions.size(), 6u);
    for (std::size_t i = 0; i < 5; ++i) {
      EXPECT_EQ(host.bhoQuestions[i].clsid, names[i]);
      EXPECT_TRUE(host.bhoQuestions[i].items.empty());
    }
    const BhoQuestion& last = host.bhoQuestions[5];
    EXPECT_EQ(last.clsid, rest);
    EXPECT_EQ(last.items, restNames);
    EXPECT_EQ(last.progId, "n/a");
    EXPECT_EQ(host.log.back(), answer ? " - New BHO detected (64-bit) - action: remove entries "
                                        "(7 items)"
                                      : " - New BHO detected (64-bit) - action: keep (7 items)");
    if (answer) {
      for (const std::string& name : names) EXPECT_FALSE(BhoExists(name)) << name;
      EXPECT_EQ(host.successes.back(), "BHO Registry entries removed 7 items");
      EXPECT_TRUE(AcceptedBhos(*engine, RegistryView::k64Bit).empty());
    } else {
      EXPECT_EQ(AcceptedBhos(*engine, RegistryView::k64Bit), names);
      EXPECT_EQ(StoredBhos(engine->ReadStoredRecord()), names);
    }
    engine->CheckSettings();
    EXPECT_EQ(host.bhoQuestions.size(), 6u);
    // The flood is over: the next new BHO is asked about on its own.
    AddBho(kA);
    host.answers = {kNo};
    engine->CheckSettings();
    ASSERT_EQ(host.bhoQuestions.size(), 7u);
    EXPECT_EQ(host.bhoQuestions[6].clsid, kA);
  }
}

// A listing taken while subkeys come and go can hold one name twice. It is asked about once
// in that pass: a NO followed by a YES for the same name would remove a BHO that stays in
// the accepted list, so that it could come back unasked.
TEST(BhoCompare, NameListedTwiceInOnePassIsOneChange) {
  const WatchedPlace& place = BhoRow(RegistryView::k64Bit);
  PlaceState accepted;
  accepted.items = {{kA, kA}};
  PlaceState listed;
  listed.items = {{kA, kA}, {kB, kB}, {kB, kB}};
  std::vector<PlaceChange> changes = ComparePlace(place, 0, accepted, listed);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].newValue, kB);
  EXPECT_TRUE(changes[0].itemAdded);
  EXPECT_EQ(changes[0].lookups, std::vector<std::string>{kB});
  // A name accepted and then gone is no question: only new names are asked about.
  EXPECT_TRUE(ComparePlace(place, 0, listed, accepted).empty());
}

}  // namespace
}  // namespace quillfence::test
