/*
 * Tests of how the engine watches the three Internet Explorer pages. Each test writes page values
 * into the sandboxed registry, scripts the host's answers, calls CheckSettings, and then checks
 * four things: the questions the host was asked, the value left in the registry, the log lines and
 * success notices, and the baseline the engine kept. The fixture takes its baselines from the
 * usual pages before any test runs, so a test's first check sees only the changes that test made.
 * A YES puts the baseline back; a NO makes the new value the baseline.
 */
#include <gtest/gtest.h>

#include "engine/names.h"
#include "support/place_rows.h"
#include "engine/record_names.h"
#include "engine_fixture.h"
#include "win/error_words.h"

namespace quillfence::test {
namespace {

class PageWatchTest : public EngineTest {
 protected:
  // Baselines are taken after the usual pages are written, so an untouched registry counts as no
  // change.
  void SetUp() override {
    EngineTest::SetUp();
    SetUsualPages();
    engine->TakeCurrentBaselines();
  }
};

TEST_F(PageWatchTest, UnchangedPagesAskNothing) {
  EXPECT_TRUE(engine->CheckSettings());
  EXPECT_TRUE(host.pageQuestions.empty());
  EXPECT_TRUE(host.log.empty());
}

TEST_F(PageWatchTest, YesRestoresLogsAndNotifiesThenStaysSilent) {
  SetPage(Page::kStart, "http://hijack.example/");
  host.answers = {kYes};
  engine->CheckSettings();

  ASSERT_EQ(host.pageQuestions.size(), 1u);
  const PageQuestion& q = host.pageQuestions[0];
  EXPECT_STREQ(q.page->heading, "WARNING! Your IE homepage has been changed!");
  EXPECT_STREQ(q.page->sentence,
               "Your Internet Explorer current user homepage has been changed from");
  EXPECT_EQ(q.oldValue, "http://home.example/");
  EXPECT_EQ(q.newValue, "http://hijack.example/");
  EXPECT_EQ(q.spywareLine, "");
  EXPECT_EQ(GetPage(Page::kStart), "http://home.example/");
  EXPECT_EQ(host.log, std::vector<std::string>{" - New IE homepage detected - action: restore"});
  EXPECT_EQ(host.successes,
            std::vector<std::string>{"Old IE Homepage restored (http://home.example/)"});
  // The restored value equals the baseline, so the second check below finds nothing and the
  // question count stays at one.
  EXPECT_EQ(PageBaseline(*engine, Page::kStart), "http://home.example/");

  engine->CheckSettings();
  EXPECT_EQ(host.pageQuestions.size(), 1u);
}

TEST_F(PageWatchTest, NoAcceptsTheValueAndStoresTheWholeRecord) {
  SetPage(Page::kDefault, "http://other.example/");
  host.answers = {kNo};
  engine->CheckSettings();

  EXPECT_EQ(GetPage(Page::kDefault), "http://other.example/");
  EXPECT_EQ(PageBaseline(*engine, Page::kDefault), "http://other.example/");
  EXPECT_EQ(host.log, std::vector<std::string>{" - New IE Default page detected - action: keep"});
  EXPECT_TRUE(host.successes.empty());
  // The record stored after a NO holds all three pages, not only the one that changed.
  StoredRecord record = engine->ReadStoredRecord();
  EXPECT_TRUE(record.saved);
  EXPECT_EQ(StoredPage(record, Page::kSearch), "http://search.example/");
  EXPECT_EQ(StoredPage(record, Page::kDefault), "http://other.example/");
  EXPECT_EQ(StoredPage(record, Page::kStart), "http://home.example/");

  engine->CheckSettings();
  EXPECT_EQ(host.pageQuestions.size(), 1u);
}

TEST_F(PageWatchTest, DeletedValueAsksAndYesCreatesItAgain) {
  DeletePage(Page::kSearch);
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 1u);
  EXPECT_EQ(host.pageQuestions[0].newValue, "<none>");
  EXPECT_EQ(GetPage(Page::kSearch), "http://search.example/");
  EXPECT_EQ(host.successes,
            std::vector<std::string>{"Old IE Search Page restored (http://search.example/)"});
}

TEST_F(PageWatchTest, ValueMissingAtStartIsSilentUntilCreatedThenYesWritesNoneText) {
  DeletePage(Page::kSearch);
  engine->TakeCurrentBaselines();
  engine->CheckSettings();
  EXPECT_TRUE(host.pageQuestions.empty());

  SetPage(Page::kSearch, "http://new.example/");
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 1u);
  EXPECT_EQ(host.pageQuestions[0].oldValue, "<none>");
  EXPECT_EQ(GetPage(Page::kSearch), "<none>");
}

// Case 2 checks that an empty string is treated as a changed value, not as a missing one.
TEST_F(PageWatchTest, ComparisonIsExact) {
  const char* changes[] = {
      /* 0 */ "HTTP://home.example/",   // letter case only
      /* 1 */ "http://home.example/ ",  // trailing blank
      /* 2 */ "",                       // an empty value is a value
  };
  // Each pass adds exactly one question, so after case i the count is i + 1. Every YES puts the
  // home page back, so each case starts again from the same baseline.
  for (size_t i = 0; i < std::size(changes); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    SetPage(Page::kStart, changes[i]);
    host.answers = {kYes};
    engine->CheckSettings();
    EXPECT_EQ(host.pageQuestions.size(), i + 1);
    EXPECT_EQ(GetPage(Page::kStart), "http://home.example/");
  }
}

TEST_F(PageWatchTest, TwoPagesInOneTickAskInOrderSearchDefaultStart) {
  SetPage(Page::kStart, "http://a.example/");
  SetPage(Page::kSearch, "http://b.example/");
  // Search is asked before Start, whatever order the pages were set in. The answers are used in
  // that order: NO keeps the Search page and YES restores the Start page.
  host.answers = {kNo, kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 2u);
  EXPECT_EQ(host.pageQuestions[0].page->page, Page::kSearch);
  EXPECT_EQ(host.pageQuestions[1].page->page, Page::kStart);
  EXPECT_EQ(host.log, (std::vector<std::string>{" - New IE Search page detected - action: keep",
                                                " - New IE homepage detected - action: restore"}));
  EXPECT_EQ(PageBaseline(*engine, Page::kSearch), "http://b.example/");
  EXPECT_EQ(GetPage(Page::kStart), "http://home.example/");
}

TEST_F(PageWatchTest, TickDuringAQuestionIsSkipped) {
  SetPage(Page::kSearch, "http://b.example/");
  bool nestedRan = true;
  // The nested check runs while the outer question is still open. It must return false and ask
  // nothing, and busy() must be false once the outer check ends.
  host.whileAsking = [&] { nestedRan = engine->CheckSettings(); };
  host.answers = {kNo};
  engine->CheckSettings();
  EXPECT_FALSE(nestedRan);
  EXPECT_EQ(host.pageQuestions.size(), 1u);
  EXPECT_FALSE(engine->busy());
}

// A restore whose write fails is reported as failed, with no notice, and asked again.
TEST_F(PageWatchTest, FailedRestoreIsNotReportedAsDone) {
  // A volatile parent refuses the non-volatile key the restore has to create.
  ASSERT_EQ(::RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Microsoft\\Internet Explorer"), 0);
  HKEY parent;
  ASSERT_EQ(
      ::RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Internet Explorer", 0, nullptr,
                        REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr, &parent, nullptr),
      0);
  ::RegCloseKey(parent);

  host.answers = {kYes, kYes, kYes};
  // Deleting the tree leaves every page missing. All three differ from their baselines, so each is
  // asked about and each restore fails.
  engine->CheckSettings();  // all three pages now read "<none>"
  ASSERT_EQ(host.pageQuestions.size(), 3u);
  ASSERT_EQ(host.log.size(), 3u);
  EXPECT_EQ(host.log[0],
            std::string(" - New IE Search page detected - action: restore - FAILED (") +
                ErrorWords(1021) + ")");
  EXPECT_TRUE(host.successes.empty());
  // A failed restore leaves the baseline as it was. The page still differs from it, so the next
  // check asks all three questions again, bringing the count to six.
  EXPECT_EQ(PageBaseline(*engine, Page::kSearch), "http://search.example/");

  host.answers = {kNo, kNo, kNo};
  engine->CheckSettings();
  EXPECT_EQ(host.pageQuestions.size(), 6u);
}

}  // namespace
}  // namespace quillfence::test
