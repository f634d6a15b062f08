// Checks woken by registry change notifications: the real watch on the real (sandboxed)
// registry, its reports delivered through this thread's message queue as the main window
// receives them, and the engine answering through the scripted host.
#include <gtest/gtest.h>

#include <thread>

#include "engine_fixture.h"
#include "support/place_rows.h"
#include "settings/change_watch.h"

namespace quillfence::test {
namespace {

constexpr char kA[] = "{AAAAAAAA-0000-0000-0000-000000000001}";
constexpr char kB[] = "{BBBBBBBB-0000-0000-0000-000000000002}";
constexpr UINT kChanged = WM_APP + 1;
// Bounds a wait for something that must happen, so that a miss fails instead of hanging;
// no speed is judged here (bench/ measures it).
constexpr DWORD kComes = 5000;
// How long something that must not happen is given to happen anyway.
constexpr DWORD kStaysAway = 400;

class ChangeNotificationTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    SetUsualPages();
    engine->TakeCurrentBaselines();
    engine->TakeCurrentBaselines();
  }
  void TearDown() override {
    watch.reset();
    EngineTest::TearDown();
  }
  void StartWatch() {
    // A thread has a message queue only once it has asked for a message.
    MSG msg;
    ::PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    DWORD thread = ::GetCurrentThreadId();
    watch = std::make_unique<ChangeWatch>(
        WatchedKeysOf(WatchedPlaces()), [thread] { ::PostThreadMessageA(thread, kChanged, 0, 0); });
    ASSERT_TRUE(watch->Start());
  }
  // Delivers this thread's messages until the condition holds or the time is up, the way
  // the main window handles a report.
  bool PumpUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
    DWORD start = ::GetTickCount();
    for (;;) {
      MSG msg;
      while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == kChanged && !msg.hwnd) {
          ++reports;
          watch->TakeChange();
          engine->CheckOnChange();
        } else {
          ::DispatchMessageA(&msg);
        }
      }
      if (condition()) return true;
      DWORD elapsed = ::GetTickCount() - start;
      if (elapsed >= timeoutMs) return false;
      ::MsgWaitForMultipleObjects(0, nullptr, FALSE, timeoutMs - elapsed, QS_ALLINPUT);
    }
  }
  void Pump(DWORD ms) {
    PumpUntil([] { return false; }, ms);
  }
  std::size_t Questions() const { return host.pageQuestions.size() + host.bhoQuestions.size(); }

  std::unique_ptr<ChangeWatch> watch;
  int reports = 0;
};

TEST_F(ChangeNotificationTest, AChangeGivesOneCheck) {
  StartWatch();
  host.answers = {kNo};
  SetPage(Page::kStart, "http://spyware.example/");
  ASSERT_TRUE(PumpUntil([&] { return Questions() == 1; }, kComes));
  Pump(kStaysAway);
  EXPECT_EQ(engine->checksRun(), 1u);
  ASSERT_EQ(host.pageQuestions.size(), 1u);
  EXPECT_EQ(host.pageQuestions[0].newValue, "http://spyware.example/");
  EXPECT_EQ(PageBaseline(*engine, Page::kStart), "http://spyware.example/");

  // A BHO in either view wakes a check as well.
  host.answers = {kNo, kNo};
  CreateKey(HKEY_LOCAL_MACHINE, BhoPath(kA), KEY_WOW64_64KEY);
  ASSERT_TRUE(PumpUntil([&] { return host.bhoQuestions.size() == 1; }, kComes));
  CreateKey(HKEY_LOCAL_MACHINE, BhoPath(kB), KEY_WOW64_32KEY);
  ASSERT_TRUE(PumpUntil([&] { return host.bhoQuestions.size() == 2; }, kComes));
  EXPECT_EQ(host.bhoQuestions[1].view, RegistryView::k32Bit);
}

TEST_F(ChangeNotificationTest, ABurstGivesFewChecksAndTheFinalState) {
  StartWatch();
  for (int i = 0; i < 100; ++i) {
    SetPage(Page::kSearch, "http://burst" + std::to_string(i) + ".example/");
  }
  host.answers.assign(100, kNo);
  ASSERT_TRUE(PumpUntil([&] { return Questions() >= 1; }, kComes));
  Pump(kStaysAway);
  // One report for the whole burst; a second one at most for changes that came while
  // the first was being taken.
  EXPECT_LE(engine->checksRun(), 2u);
  ASSERT_EQ(host.pageQuestions.size(), 1u);
  EXPECT_EQ(host.pageQuestions[0].newValue, "http://burst99.example/");
  EXPECT_EQ(PageBaseline(*engine, Page::kSearch), "http://burst99.example/");
  EXPECT_EQ(StoredPage(engine->ReadStoredRecord(), Page::kSearch), "http://burst99.example/");
}

TEST_F(ChangeNotificationTest, MainKeyDeletedAndCreatedAgainIsStillWatched) {
  // Pages that do not exist stay "<none>" through the deletion: nothing to ask yet.
  ASSERT_EQ(::RegDeleteTreeA(HKEY_CURRENT_USER, kIeMainKey), 0);
  engine->TakeCurrentBaselines();
  CreateKey(HKEY_CURRENT_USER, kIeMainKey);
  StartWatch();
  ASSERT_EQ(::RegDeleteKeyA(HKEY_CURRENT_USER, kIeMainKey), 0);
  Pump(kStaysAway);
  CreateKey(HKEY_CURRENT_USER, kIeMainKey);
  Pump(kStaysAway);
  EXPECT_EQ(Questions(), 0u);

  host.answers = {kYes};
  SetPage(Page::kStart, "http://spyware.example/");
  ASSERT_TRUE(PumpUntil([&] { return Questions() == 1; }, kComes))
      << "the change to the new key went unseen";
  EXPECT_EQ(host.pageQuestions[0].newValue, "http://spyware.example/");
}

TEST_F(ChangeNotificationTest, OwnRestoreAndRemovalAskNothing) {
  StartWatch();
  host.answers = {kYes};
  SetPage(Page::kStart, "http://spyware.example/");
  ASSERT_TRUE(PumpUntil([&] { return Questions() == 1; }, kComes));
  EXPECT_EQ(GetPage(Page::kStart), "http://home.example/");
  // The restore signalled the key; the check it wakes finds what the guard wrote.
  Pump(kStaysAway);
  EXPECT_EQ(engine->checksRun(), 1u);
  EXPECT_EQ(Questions(), 1u);

  // Two new BHOs: after YES to the first, the second still waits for the next tick.
  host.answers = {kYes};
  CreateKey(HKEY_LOCAL_MACHINE, BhoPath(kA));
  CreateKey(HKEY_LOCAL_MACHINE, BhoPath(kB));
  ASSERT_TRUE(PumpUntil([&] { return host.bhoQuestions.size() == 1; }, kComes));
  Pump(kStaysAway);
  EXPECT_FALSE(BhoExists(kA));
  EXPECT_EQ(host.bhoQuestions.size(), 1u);
  host.answers = {kNo};
  engine->CheckSettings();
  ASSERT_EQ(host.bhoQuestions.size(), 2u);
  EXPECT_EQ(host.bhoQuestions[1].clsid, kB);
}

// The record is watched as the places are: deleted while the guard runs, it is written
// again at once, without waiting for the timer.
TEST_F(ChangeNotificationTest, DeletedRecordIsWrittenAgainOnItsNotification) {
  engine->StartupCheck();
  StartWatch();
  ASSERT_EQ(::RegDeleteTreeA(HKEY_CURRENT_USER, kSettingsKey), 0);
  ASSERT_TRUE(PumpUntil([&] { return !host.log.empty(); }, kComes));
  EXPECT_EQ(host.log, std::vector<std::string>{kLogRecordRestored});
  EXPECT_EQ(StoredPage(engine->ReadStoredRecord(), Page::kStart), "http://home.example/");
  Pump(kStaysAway);
  EXPECT_EQ(host.log.size(), 1u) << "the guard's own writing of the record woke it again";
}

// The alert's wait dispatches the watch's message too: while the question is open the
// change is only marked, and looked at as soon as the answer has been applied.
TEST_F(ChangeNotificationTest, ChangeWhileAskingIsLookedAtAfterTheAnswer) {
  StartWatch();
  bool changedWhileAsking = false;
  host.whileAsking = [&] {
    if (changedWhileAsking) return;
    changedWhileAsking = true;
    SetPage(Page::kSearch, "http://second.example/");
    int before = reports;
    EXPECT_TRUE(PumpUntil([&] { return reports > before; }, kComes));
    EXPECT_TRUE(engine->busy());
    EXPECT_EQ(Questions(), 1u) << "a second question while the first is open";
  };
  host.answers = {kNo, kNo};
  SetPage(Page::kStart, "http://first.example/");
  ASSERT_TRUE(PumpUntil([&] { return Questions() == 2; }, kComes));
  EXPECT_EQ(host.pageQuestions[0].page->page, Page::kStart);
  EXPECT_EQ(host.pageQuestions[1].page->page, Page::kSearch);
  EXPECT_EQ(host.pageQuestions[1].newValue, "http://second.example/");
}

// A door whose entries are subkeys (Chromium's external extensions, native messaging
// hosts) is watched with its subtree: an entry's values rewritten wake a check at once, as
// an entry added does, instead of waiting for the timer.
TEST_F(ChangeNotificationTest, AnExtensionDoorEntryRewrittenWakesACheck) {
  const std::string chrome = "SOFTWARE\\Google\\Chrome\\Extensions\\";
  const std::string hosts = "SOFTWARE\\Google\\Chrome\\NativeMessagingHosts\\";
  const std::string id = "abcdefghijklmnopabcdefghijklmnop";
  struct Case {
    HKEY hive;
    REGSAM view;
    std::string entry;
    std::string value;
    std::string first;
    std::string then;
  } cases[] = {
      /* 0 */ {HKEY_CURRENT_USER, 0, chrome + id, "update_url", "https://clients2.example/crx",
               "https://hijack.example/crx"},
      /* 1 */
      {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, chrome + id, "path", "C:\\ext\\a.crx",
       "C:\\evil\\a.crx"},
      /* 2 */
      {HKEY_CURRENT_USER, 0, hosts + "com.example.host", "", "C:\\hosts\\host.json",
       "C:\\evil\\host.json"},
  };
  for (const Case& c : cases) {
    SetRawValue(c.hive, c.entry, c.value, REG_SZ, c.first + '\0', c.view);
  }
  engine->TakeCurrentBaselines();
  StartWatch();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    const Case& c = cases[i];
    const std::size_t before = Questions();
    host.answers = {kNo};
    SetRawValue(c.hive, c.entry, c.value, REG_SZ, c.then + '\0', c.view);
    ASSERT_TRUE(PumpUntil([&] { return Questions() == before + 1; }, kComes))
        << "the rewritten entry went unseen";
    EXPECT_NE(host.pageQuestions.back().newValue.find(c.then), std::string::npos)
        << host.pageQuestions.back().newValue;
  }
}

}  // namespace
}  // namespace quillfence::test
