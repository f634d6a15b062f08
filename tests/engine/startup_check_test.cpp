/*
 * Tests the engine's start-up check against a scripted host. Each test sets registry pages and BHO
 * entries, lets PreviousRun store that state and swap in a fresh engine over the same folder and
 * registry, changes the registry, then calls StartupCheck with scripted answers. The host records
 * the page and BHO questions, the log lines and how often the main window was shown, and runs
 * whileAsking when a question is asked. The tests then check what was asked, the registry, the
 * engine's baselines and the stored record.
 */
#include <gtest/gtest.h>

#include "engine/record_names.h"
#include "support/place_rows.h"
#include "places/watched_places.h"
#include "engine_fixture.h"

namespace quillfence::test {
namespace {

// kA is registered in SetUp, so every previous run stores it as accepted; kB is added only by the
// tests that need a BHO installed while the guard was off.
constexpr char kA[] = "{AAAAAAAA-0000-0000-0000-000000000001}";
constexpr char kB[] = "{BBBBBBBB-0000-0000-0000-000000000002}";

class StartupCheckTest : public EngineTest {
 protected:
  // Every test starts from the usual pages and kA registered, so a first StartupCheck accepts kA
  // without asking.
  void SetUp() override {
    EngineTest::SetUp();
    SetUsualPages();
    AddBho(kA);
  }

  // A previous run that stored the present state, then a fresh engine as at a new start.
  void PreviousRun(test::Where where = test::Where::current()) {
    // Failures inside this helper are reported at the calling test's line.
    test::CallerTrace trace(where, "PreviousRun");
    host = ScriptedHost();
    engine = std::make_unique<Engine>(host, cipher, build::kDatabasePassword, folder.path(),
                                      WatchedPlaces());
    // The first engine must ask nothing, which holds only when no record from an earlier loop pass
    // differs; the tests that loop delete the settings key before calling this.
    engine->StartupCheck();
    ASSERT_TRUE(host.pageQuestions.empty());
    // A second fresh host drops the questions and log lines of the storing run, so the test's
    // checks see only what the new engine does.
    host = ScriptedHost();
    engine = std::make_unique<Engine>(host, cipher, build::kDatabasePassword, folder.path(),
                                      WatchedPlaces());
  }
};

// With no stored record the check takes the registry as it is: no question, no main window, kA
// accepted and a saved record holding the start page and kA.
TEST_F(StartupCheckTest, FirstRunTakesThePresentStateAndStoresIt) {
  engine->StartupCheck();
  EXPECT_TRUE(host.pageQuestions.empty());
  EXPECT_TRUE(host.bhoQuestions.empty());
  EXPECT_EQ(host.mainWindowShown, 0);
  EXPECT_EQ(AcceptedBhos(*engine, RegistryView::k64Bit), std::vector<std::string>{kA});
  StoredRecord record = engine->ReadStoredRecord();
  EXPECT_TRUE(record.saved);
  EXPECT_EQ(StoredPage(record, Page::kStart), "http://home.example/");
  EXPECT_EQ(StoredBhos(record), std::vector<std::string>{kA});
  EXPECT_FALSE(engine->busy());
}

TEST_F(StartupCheckTest, PageChangedWhileOffYesRestoresNoStores) {
  for (Page page : {Page::kSearch, Page::kDefault, Page::kStart}) {
    for (bool answer : {kYes, kNo}) {
      SCOPED_TRACE(std::string(PageInfo(page).valueName) + (answer ? " YES" : " NO"));
      ::RegDeleteTreeA(HKEY_CURRENT_USER, kSettingsKey);
      SetPage(page, "http://before.example/");
      PreviousRun();
      SetPage(page, "http://after.example/");
      host.answers = {answer};
      engine->StartupCheck();
      ASSERT_EQ(host.pageQuestions.size(), 1u);
      EXPECT_EQ(host.pageQuestions[0].page->page, page);
      EXPECT_EQ(host.pageQuestions[0].oldValue, "http://before.example/");
      EXPECT_EQ(host.pageQuestions[0].newValue, "http://after.example/");
      // YES writes the stored value back and NO keeps the new one; either way the registry, the
      // baseline and the stored record end up equal.
      const std::string expected = answer ? "http://before.example/" : "http://after.example/";
      EXPECT_EQ(GetPage(page), expected);
      EXPECT_EQ(PageBaseline(*engine, page), expected);
      EXPECT_EQ(StoredPage(engine->ReadStoredRecord(), page), expected);
      EXPECT_EQ(host.log.back(), answer ? PageInfo(page).logRestore : PageInfo(page).logKeep);
    }
  }
}

TEST_F(StartupCheckTest, EmptyStoredPageIsNotComparedAndNoneIsComparedAsText) {
  SetPage(Page::kSearch, "");
  DeletePage(Page::kStart);
  PreviousRun();
  SetPage(Page::kSearch, "http://anything.example/");
  SetPage(Page::kStart, "http://created.example/");
  host.answers = {kNo};
  engine->StartupCheck();
  ASSERT_EQ(host.pageQuestions.size(), 1u);
  EXPECT_EQ(host.pageQuestions[0].page->page, Page::kStart);
  EXPECT_EQ(host.pageQuestions[0].oldValue, "<none>");
  EXPECT_EQ(PageBaseline(*engine, Page::kSearch), "http://anything.example/");
}

TEST_F(StartupCheckTest, BhoInstalledWhileOffIsAskedAfterTheMainWindowIsShown) {
  PreviousRun();
  AddBho(kB);
  // whileAsking copies the show count at the moment of the question; 1 means the window was shown
  // once before the BHO was asked about.
  int shownWhenAsked = -1;
  host.whileAsking = [&] { shownWhenAsked = host.mainWindowShown; };
  host.answers = {kNo};
  engine->StartupCheck();
  ASSERT_EQ(host.bhoQuestions.size(), 1u);
  EXPECT_EQ(host.bhoQuestions[0].clsid, kB);
  EXPECT_EQ(shownWhenAsked, 1);
  // NO accepts kB, so the stored list grows to kA then kB.
  EXPECT_EQ(StoredBhos(engine->ReadStoredRecord()), (std::vector<std::string>{kA, kB}));
}

// A YES that restores a page at start-up leaves the BHO question for the first CheckSettings;
// there a YES removes kB's registration.
TEST_F(StartupCheckTest, RestoreAtStartDefersBhoQuestionsToTheFirstTick) {
  PreviousRun();
  SetPage(Page::kDefault, "http://changed.example/");
  AddBho(kB);
  host.answers = {kYes};
  engine->StartupCheck();
  EXPECT_EQ(host.pageQuestions.size(), 1u);
  EXPECT_TRUE(host.bhoQuestions.empty());
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.bhoQuestions.size(), 1u);
  EXPECT_FALSE(BhoExists(kB));
}

// A NO about the first page must not store the later pages' present values or an empty
// BHO list before they have been compared.
TEST_F(StartupCheckTest, EarlyNoDoesNotHideLaterChanges) {
  PreviousRun();
  SetPage(Page::kSearch, "http://s2.example/");
  SetPage(Page::kStart, "http://h2.example/");
  // NO to the search page, YES to the start page: the start page goes back to the value the
  // previous run stored.
  host.answers = {kNo, kYes};
  engine->StartupCheck();
  ASSERT_EQ(host.pageQuestions.size(), 2u);
  EXPECT_EQ(host.pageQuestions[1].page->page, Page::kStart);
  EXPECT_EQ(GetPage(Page::kStart), "http://home.example/");
  EXPECT_TRUE(host.bhoQuestions.empty());  // kA is still accepted
  StoredRecord record = engine->ReadStoredRecord();
  EXPECT_EQ(StoredPage(record, Page::kSearch), "http://s2.example/");
  EXPECT_EQ(StoredPage(record, Page::kStart), "http://home.example/");
  // kA alone is stored because the NO stored only the search page; neither the start page's new
  // value nor an empty list was written early.
  EXPECT_EQ(StoredBhos(record), std::vector<std::string>{kA});
}

// Every NO at start-up is stored at once, with the rest of the record as it was stored: a
// guard that dies at the next question keeps the answer the log already shows.
TEST_F(StartupCheckTest, NoAtStartIsStoredBeforeTheNextQuestion) {
  PreviousRun();
  SetPage(Page::kSearch, "http://s2.example/");
  SetPage(Page::kStart, "http://h2.example/");
  AddBho(kB);
  std::optional<StoredRecord> atSecondQuestion;
  int asked = 0;
  // The second question is the start page's, after the search page's NO; the record read then
  // shows that NO stored with everything else as previously stored.
  host.whileAsking = [&] {
    if (++asked == 2) atSecondQuestion = engine->ReadStoredRecord();
  };
  host.answers = {kNo, kNo, kNo};
  engine->StartupCheck();
  ASSERT_EQ(asked, 3);
  ASSERT_TRUE(atSecondQuestion);
  EXPECT_EQ(StoredPage(*atSecondQuestion, Page::kSearch), "http://s2.example/");
  EXPECT_EQ(StoredPage(*atSecondQuestion, Page::kStart), "http://home.example/");
  EXPECT_EQ(StoredBhos(*atSecondQuestion), std::vector<std::string>{kA});
  StoredRecord record = engine->ReadStoredRecord();
  // After the third NO, the start page and kB are stored too.
  EXPECT_EQ(StoredPage(record, Page::kStart), "http://h2.example/");
  EXPECT_EQ(StoredBhos(record), (std::vector<std::string>{kA, kB}));
}

// Protection stopped from an alert: the check asks nothing more and no check runs while
// it stays stopped; the main window is still shown at start-up. Once protection is on
// again, the first check asks what was left. At start-up and at a tick alike.
TEST_F(StartupCheckTest, PausedFromAnAlertTheCheckAsksNoMore) {
  // In the tick pass, a first StartupCheck with nothing changed makes the later CheckSettings a
  // plain tick.
  for (bool atStartUp : {true, false}) {
    SCOPED_TRACE(atStartUp ? "start-up" : "tick");
    ::RegDeleteTreeA(HKEY_CURRENT_USER, kSettingsKey);
    SetUsualPages();
    PreviousRun();
    if (!atStartUp) engine->StartupCheck();
    SetPage(Page::kSearch, "http://search.changed.example/");
    SetPage(Page::kStart, "http://home.changed.example/");
    AddBho(kB);
    // The first question pauses protection; its NO is still answered and the remaining page and kB
    // must stay unasked.
    host.whileAsking = [&] { engine->SetPaused(true); };
    host.answers = {kNo};
    if (atStartUp) {
      engine->StartupCheck();
      EXPECT_EQ(host.mainWindowShown, 1);
    } else {
      EXPECT_TRUE(engine->CheckSettings());
    }
    host.whileAsking = nullptr;
    ASSERT_EQ(host.pageQuestions.size(), 1u);
    EXPECT_EQ(host.pageQuestions[0].newValue, "http://search.changed.example/");
    EXPECT_TRUE(host.bhoQuestions.empty());
    // While paused, CheckSettings and CheckOnChange return false and ask nothing.
    EXPECT_FALSE(engine->CheckSettings());
    EXPECT_FALSE(engine->CheckOnChange());
    EXPECT_EQ(host.pageQuestions.size(), 1u);

    // Unpausing lets the next CheckSettings ask the start page and kB that were left.
    engine->SetPaused(false);
    host.answers = {kNo, kNo};
    EXPECT_TRUE(engine->CheckSettings());
    ASSERT_EQ(host.pageQuestions.size(), 2u);
    EXPECT_EQ(host.pageQuestions[1].newValue, "http://home.changed.example/");
    ASSERT_EQ(host.bhoQuestions.size(), 1u);
    EXPECT_EQ(host.bhoQuestions[0].clsid, kB);
    ::RegDeleteTreeA(HKEY_LOCAL_MACHINE, BhoPath(kB).c_str());
  }
}

}  // namespace
}  // namespace quillfence::test
