/*
 * Tests how the engine names spyware when a changed setting matches a database entry. The fixture
 * writes three small enciphered databases, loads them, sets the usual pages and takes baselines,
 * so each test sees only its own change. The tests check the spyware line in each question, the
 * log wording, and that YES restores or removes while NO keeps. They also check that a value or
 * BHO once kept stays silent afterwards. One test loads the databases shipped beside the
 * executable instead.
 */
#include <gtest/gtest.h>

#include "database_files.h"
#include "support/place_rows.h"
#include "places/watched_places.h"
#include "engine_fixture.h"
#include "win/paths.h"

namespace quillfence::test {
namespace {

constexpr char kSpywareLine[] =
    "This new setting has been identified as a part of the spyware: HijackBar.";

class IdentificationTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    WriteDatabase(cipher, folder, "homepage.ini", "d", "3",
                  {{"http://hijack.example/", "HijackBar"},
                   {"http://other.example/", "Other"},
                   {"http://twice.example/", "Twice"}});
    WriteDatabase(cipher, folder, "searchpage.ini", "d", "2",
                  {{"http://twice.example/", "First"}, {"http://twice.example/", "Second"}});
    WriteDatabase(cipher, folder, "bholist.ini", "d", "1", {{kBadBho, "HijackBar"}});
    engine->LoadDatabases();
    SetUsualPages();
    engine->TakeCurrentBaselines();
  }
  static constexpr char kBadBho[] = "{DEADBEEF-0000-0000-0000-000000000001}";
};

TEST_F(IdentificationTest, ListedValueIsAskedOnceWithTheSpywareNamedThenNoGenericAlert) {
  for (bool answer : {kYes, kNo}) {
    SCOPED_TRACE(answer ? "YES" : "NO");
    host.pageQuestions.clear();
    host.log.clear();
    SetPage(Page::kStart, "http://hijack.example/");
    host.answers = {answer};
    engine->CheckSettings();
    ASSERT_EQ(host.pageQuestions.size(), 1u);
    EXPECT_EQ(host.pageQuestions[0].spywareLine, kSpywareLine);
    EXPECT_EQ(host.pageQuestions[0].oldValue, "http://home.example/");
    if (answer) {
      EXPECT_EQ(host.log, std::vector<std::string>{
                              " - New IE homepage detected (spyware) - action: restore"});
      EXPECT_EQ(GetPage(Page::kStart), "http://home.example/");
      EXPECT_EQ(host.successes.back(), "Old IE Homepage restored (http://home.example/)");
    } else {
      EXPECT_EQ(host.log,
                std::vector<std::string>{" - New IE homepage detected (spyware) - action: keep"});
      // NO makes the hijack value the stored baseline, which is why the check after the loop asks
      // nothing.
      EXPECT_EQ(StoredPage(engine->ReadStoredRecord(), Page::kStart), "http://hijack.example/");
    }
  }
  // Accepted earlier: a listed value equal to the baseline stays silent.
  engine->CheckSettings();
  EXPECT_EQ(host.pageQuestions.size(), 1u);
}

TEST_F(IdentificationTest, ValueListedTwiceAsksTwiceAfterYesOnceAfterNo) {
  SetPage(Page::kSearch, "http://twice.example/");
  host.answers = {kYes, kYes};
  SetPage(Page::kSearch, "http://twice.example/");
  // The first YES restores, but the value read for this pass is still the listed one.
  engine->CheckSettings();
  // One question per listed entry (First, then Second): YES to the first does not stop the second.
  ASSERT_EQ(host.pageQuestions.size(), 2u);
  EXPECT_EQ(host.pageQuestions[1].spywareLine,
            "This new setting has been identified as a part of the spyware: Second.");

  // The page is set again because the YES answers restored it; this time NO ends the pass after
  // the first entry, so only one more question comes.
  SetPage(Page::kSearch, "http://twice.example/");
  host.answers = {kNo};
  engine->CheckSettings();
  EXPECT_EQ(host.pageQuestions.size(), 3u);
}

TEST_F(IdentificationTest, GenericAlertAfterwardsHasNoSpywareLine) {
  SetPage(Page::kStart, "http://hijack.example/");
  host.answers = {kYes};
  engine->CheckSettings();
  SetPage(Page::kStart, "http://unlisted.example/");
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 2u);
  // The second change matches no entry, so its question carries an empty spyware line.
  EXPECT_EQ(host.pageQuestions[1].spywareLine, "");
}

TEST_F(IdentificationTest, ListedBhoIsAskedOnceNamingTheSpyware) {
  for (bool answer : {kYes, kNo}) {
    SCOPED_TRACE(answer ? "YES" : "NO");
    host.bhoQuestions.clear();
    host.log.clear();
    AddBho(kBadBho);
    host.answers = {answer};
    engine->CheckSettings();
    ASSERT_EQ(host.bhoQuestions.size(), 1u);
    EXPECT_EQ(host.bhoQuestions[0].clsid, kBadBho);
    EXPECT_EQ(host.bhoQuestions[0].spywareLine, kSpywareLine);
    // YES removes the BHO and NO leaves it in place; either way exactly one log line is written.
    EXPECT_EQ(BhoExists(kBadBho), !answer);
    EXPECT_EQ(host.log.size(), 1u);
  }
  // After the NO pass the stored record holds the BHO, so the next check stays silent.
  EXPECT_EQ(StoredBhos(engine->ReadStoredRecord()), std::vector<std::string>{kBadBho});
  engine->CheckSettings();
  EXPECT_EQ(host.bhoQuestions.size(), 1u);
}

// The databases that ship with the program, as the database tool compiled them.
TEST(ShippedDatabases, GuardNamesASpywarePageListedThere) {
  clsCryptAPI2 cipher;
  cipher.SessionStart();
  RegistrySandbox sandbox;
  ScriptedHost host;
  Engine engine(host, cipher, build::kDatabasePassword, ExeFolder(), WatchedPlaces());
  engine.LoadDatabases();
  const SpywareDatabases& databases = engine.databases();
  ASSERT_GT(databases.EntryCount(DatabaseKind::kHome), 0u);
  // Entry 0 is deciphered from the shipped file, so the test works whatever value it holds.
  const std::string listed =
      DecipheredEntry(cipher, IniFile::Load(databases.Path(DatabaseKind::kHome)), 0);
  // Entry 0 is found (first) under its own value.
  EXPECT_EQ(databases.Find(DatabaseKind::kHome, listed).at(0), 0u);
  const std::string bho =
      DecipheredEntry(cipher, IniFile::Load(databases.Path(DatabaseKind::kBho)), 0);
  EXPECT_TRUE(bho.starts_with('{')) << bho;
  EXPECT_EQ(databases.Find(DatabaseKind::kBho, bho).at(0), 0u);

  // The explicit length of 21 keeps the terminating NUL in the raw REG_SZ bytes.
  SetRawValue(HKEY_CURRENT_USER, kIeMainKey, "Start Page", REG_SZ,
              std::string("http://home.example/\0", 21));
  engine.TakeCurrentBaselines();
  SetRawValue(HKEY_CURRENT_USER, kIeMainKey, "Start Page", REG_SZ, listed + '\0');
  host.answers = {kYes};
  engine.CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 1u);
  const std::string& line = host.pageQuestions[0].spywareLine;
  EXPECT_TRUE(line.starts_with(kSpywareLinePrefix)) << line;
  // Demands at least two characters past the prefix, so a name really follows it.
  EXPECT_GT(line.size(), std::string(kSpywareLinePrefix).size() + 1) << line;
}

}  // namespace
}  // namespace quillfence::test
