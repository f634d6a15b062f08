// The stored record as the guard keeps it while it runs: a store that fails is told (never
// reported as done), and a record deleted under the guard is written again from memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "engine/record_names.h"
#include "support/place_rows.h"
#include "places/watched_places.h"
#include "engine_fixture.h"
#include "win/text.h"
#include "win/unique.h"
#include "win/error_words.h"

namespace quillfence::test {
namespace {

class RecordKeepingTest : public EngineTest {
 protected:
  // The next run of the guard on the same machine.
  void Rerun() {
    engine.reset();
    host = ScriptedHost();
    engine = std::make_unique<Engine>(host, cipher, build::kDatabasePassword, folder.path(),
                                      WatchedPlaces());
  }
  std::size_t Said(const std::string& line) const {
    return static_cast<std::size_t>(std::count(host.log.begin(), host.log.end(), line));
  }
};

// With the record's key not writable a NO holds for this run, and its log line says that
// it could not be stored and why; the next start asks again. Every other store says so too.
TEST_F(RecordKeepingTest, AnAnswerThatCannotBeStoredIsSaidSo) {
  SetUsualPages();
  engine->StartupCheck();
  {
    LockedKey locked(HKEY_CURRENT_USER, kSettingsKey);
    EXPECT_EQ(engine->SaveBaseline(), kAccessDenied);

    SetPage(Page::kStart, "http://hijack.example/");
    host.answers = {kNo};
    engine->CheckSettings();
    ASSERT_EQ(host.pageQuestions.size(), 1u);
    EXPECT_EQ(host.log, std::vector<std::string>{PageInfo(Page::kStart).logKeep +
                                                 std::string(kNotStoredSuffix) + ErrorWords(5) +
                                                 kNotStoredEnd});
    engine->CheckSettings();  // accepted for this run
    EXPECT_EQ(host.pageQuestions.size(), 1u);

    // The policy option and the record behind it.
    EXPECT_EQ(engine->SetWatchPolicies(false), kAccessDenied);
  }
  Rerun();
  host.answers = {kNo};
  engine->StartupCheck();
  ASSERT_EQ(host.pageQuestions.size(), 1u);
  EXPECT_EQ(host.pageQuestions[0].newValue, "http://hijack.example/");
  EXPECT_EQ(host.log, std::vector<std::string>{PageInfo(Page::kStart).logKeep});

  // A first run that cannot store its record says so.
  ::RegDeleteTreeA(HKEY_CURRENT_USER, kSettingsKey);
  Rerun();
  LockedKey locked(HKEY_CURRENT_USER, kSettingsKey);
  engine->StartupCheck();
  EXPECT_EQ(host.log, std::vector<std::string>{kLogRecordNotStored + ErrorWords(5) + ")"});
}

// The record deleted (its key, or only the flag that says it was saved) while the guard
// runs is written again from memory, answers included, and logged; a change made after the
// guard ended is then asked about at the next start instead of taken as a first run's.
TEST_F(RecordKeepingTest, ADeletedRecordIsWrittenAgain) {
  SetUsualPages();
  engine->StartupCheck();
  SetPage(Page::kStart, "http://kept.example/");
  host.answers = {kNo};
  engine->CheckSettings();
  host.log.clear();

  struct Case {
    const char* what;
    std::function<void()> remove;
  } cases[] = {
      /* 0 */ {"key", [] { ::RegDeleteTreeA(HKEY_CURRENT_USER, kSettingsKey); }},
      /* 1 */
      {"flag",
       [] {
         UniqueHkey key;
         ASSERT_EQ(::RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_SET_VALUE, key.put()),
                   0);
         ASSERT_EQ(::RegDeleteValueW(key.get(), Widen(CipherToStored(kBaselineSavedValue)).c_str()),
                   0);
       }},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i) + ": " + cases[i].what);
    host.log.clear();
    cases[i].remove();
    ASSERT_FALSE(engine->ReadStoredRecord().saved);
    engine->CheckSettings();
    engine->CheckSettings();
    EXPECT_EQ(host.log, std::vector<std::string>{kLogRecordRestored});
    StoredRecord record = engine->ReadStoredRecord();
    EXPECT_TRUE(record.saved);
    EXPECT_EQ(StoredPage(record, Page::kStart), "http://kept.example/");
    EXPECT_EQ(StoredPage(record, Page::kSearch), "http://search.example/");
  }

  ::RegDeleteTreeA(HKEY_CURRENT_USER, kSettingsKey);
  engine->CheckSettings();
  SetPage(Page::kSearch, "http://while-off.example/");
  Rerun();
  host.answers = {kYes};
  engine->StartupCheck();
  ASSERT_EQ(host.pageQuestions.size(), 1u);
  EXPECT_EQ(host.pageQuestions[0].oldValue, "http://search.example/");
  EXPECT_EQ(GetPage(Page::kSearch), "http://search.example/");
}

// Before the start-up check has stored or read the record there is nothing to keep: a check
// of an engine that has not started writes no record.
TEST_F(RecordKeepingTest, NoRecordIsWrittenBeforeTheStart) {
  SetUsualPages();
  engine->TakeCurrentBaselines();
  engine->CheckSettings();
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, kSettingsKey));
  EXPECT_TRUE(host.log.empty());
}

}  // namespace
}  // namespace quillfence::test
