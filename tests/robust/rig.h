// One isolated guard: a sandboxed registry, a database folder, an engine wired to a
// seeded host, and the checks that a start-up finished in time and left the guard
// watching.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "robust_support.h"
#include "support/place_rows.h"
#include "places/watched_places.h"
#include "support/trace.h"
#include "win/error.h"

namespace quillfence::test {

// Start-up with every count at its bound (100000) reads 100000 values of the record and
// of each database; measured at well under a second per 10000 under Wine, so a minute
// covers the worst record plus the five worst databases with room for a loaded machine.
inline constexpr auto kStartupHangBound = std::chrono::seconds(90);
// What an ordinary tampered start may take: no count above a few hundred.
inline constexpr double kStartupBoundMs = 5000;
// Questions one start-up may ask in these tests: three pages and at most a few dozen BHO
// subkeys; a listing asked about again and again runs into it.
inline constexpr int kStartupQuestionBound = 64;

struct Rig {
  explicit Rig(std::uint64_t seed, int maxQuestions = kStartupQuestionBound)
      : host(seed, maxQuestions) {
    cipher.SessionStart();
    sandbox = std::make_unique<RegistrySandbox>();
    engine = std::make_unique<Engine>(host, cipher, build::kDatabasePassword, folder.path(),
                                      WatchedPlaces());
  }
  ~Rig() {
    engine.reset();
    sandbox.reset();
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  std::string Encipher(const std::string& text) {
    return cipher.EncryptString(text, build::kDatabasePassword);
  }
  std::string Decipher(const std::string& text) {
    return cipher.DecryptString(text, build::kDatabasePassword);
  }

  // A record as a previous run would have stored it.
  void WriteRecord(const std::string (&pages)[kPageCount], const std::vector<std::string>& bhos) {
    using namespace std::string_literals;
    SetRawValue(HKEY_CURRENT_USER, kSettingsKey, kBaselineSavedValue, REG_BINARY, "\xFF\xFF"s);
    const char* names[] = {kSavedSearchPageValue, kSavedDefaultPageValue, kSavedStartPageValue};
    for (std::size_t i = 0; i < kPageCount; ++i) {
      SetRawValue(HKEY_CURRENT_USER, kSettingsKey, names[i], REG_SZ, Encipher(pages[i]) + '\0');
    }
    SetRawValue(HKEY_CURRENT_USER, kSettingsKey, kSavedBhoCountValue, REG_SZ,
                std::to_string(bhos.size()) + '\0');
    for (std::size_t i = 0; i < bhos.size(); ++i) {
      SetRawValue(HKEY_CURRENT_USER, kSettingsKey, std::to_string(i), REG_SZ,
                  Encipher(bhos[i]) + '\0');
    }
  }

  // Runs the start-up check under a watchdog; returns its time in ms, or -1 when it ended
  // in an error or in too many questions (reported as a failure).
  double Start(const std::string& what) {
    auto start = std::chrono::steady_clock::now();
    try {
      Watchdog dog(what, kStartupHangBound);
      engine->StartupCheck();
    } catch (const TooManyQuestions&) {
      ADD_FAILURE() << what << ": start-up asked more than " << host.asked() << " questions";
      return -1;
    } catch (const Error& error) {
      ADD_FAILURE() << what << ": start-up raised " << error.number() << " " << error.description();
      return -1;
    }
    return MillisecondsSince(start);
  }

  // A page change and (when the BHO key is readable) a new BHO made after start-up are
  // both asked about: the page at the next tick, the BHO within as many ticks as there
  // are other unaccepted subkeys to clear (one removal per tick).
  void ExpectStillWatching(const std::string& what, bool bhoVisible = true) {
    Rng rng(BaseSeed() ^ std::hash<std::string>()(what));
    const std::string value = "http://after-start.example/" + rng.Word(10);
    WritePage(Page::kStart, value);
    const std::string clsid = rng.Clsid();
    if (bhoVisible) CreateKey(HKEY_LOCAL_MACHINE, BhoPath(clsid));
    const std::size_t mark = host.asked();
    host.AllowMore(48);
    bool pageSeen = false;
    bool bhoSeen = !bhoVisible;
    for (int tick = 0; tick < 8 && !(pageSeen && bhoSeen); ++tick) {
      try {
        Watchdog dog(what + " (tick)", std::chrono::seconds(30));
        EXPECT_TRUE(engine->CheckSettings()) << what;
      } catch (const TooManyQuestions&) {
        ADD_FAILURE() << what << ": ticks after start-up asked too many questions";
        return;
      } catch (const Error& error) {
        ADD_FAILURE() << what << ": tick raised " << error.description();
        return;
      }
      for (std::size_t i = mark; i < host.questions.size(); ++i) {
        const FuzzHost::Asked& q = host.questions[i];
        if (!q.bho && q.page == Page::kStart && q.newValue == value) pageSeen = true;
        if (q.bho && q.newValue == clsid) bhoSeen = true;
      }
      if (tick == 0) {
        EXPECT_TRUE(pageSeen) << what << ": page change not asked at the next tick";
      }
    }
    EXPECT_TRUE(bhoSeen) << what << ": new BHO " << clsid << " never asked about";
  }

  // The answers to the questions from `from` on are what the registry and the stored
  // record now hold: the last answer about a page decides it (YES: the old value is back;
  // NO: the new one is stored), a BHO answered YES is gone unless its removal was logged
  // as failed, and one answered NO is in the stored list.
  void ExpectAnswersHeld(std::size_t from, const std::string& what,
                         Where where = Where::current()) {
    CallerTrace trace(where);
    StoredRecord record = engine->ReadStoredRecord();
    std::map<Page, const FuzzHost::Asked*> lastPage;
    for (std::size_t i = from; i < host.questions.size(); ++i) {
      const FuzzHost::Asked& q = host.questions[i];
      if (!q.bho) {
        lastPage[q.page] = &q;
        continue;
      }
      if (q.answer) {
        bool removed = q.logAt < host.log.size() && host.log[q.logAt] == kLogBhoRemoved;
        if (removed) {
          EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, BhoPath(q.newValue)))
              << what << ": " << q.newValue << " answered YES, logged removed, still there";
        }
      } else {
        EXPECT_NE(std::find(StoredBhos(record).begin(), StoredBhos(record).end(), q.newValue),
                  StoredBhos(record).end())
            << what << ": " << q.newValue << " answered NO, not in the stored list";
      }
    }
    for (const auto& [page, q] : lastPage) {
      const char* name = PageInfo(page).valueName;
      if (q->answer) {
        bool failed = q->logAt < host.log.size() &&
                      host.log[q->logAt].find(kFailedSuffix) != std::string::npos;
        if (!failed) {
          EXPECT_EQ(ReadPageRaw(page), q->oldValue)
              << what << ": " << name << " answered YES, the old value is not back";
        }
      } else {
        EXPECT_EQ(ReadPageRaw(page), q->newValue) << what << ": " << name << " answered NO";
        const std::optional<std::string>& stored = StoredPage(record, page);
        if (q->newValue.empty()) {
          EXPECT_FALSE(stored) << what << ": " << name << " stored empty, read back as a text";
        } else {
          EXPECT_EQ(stored.value_or("(not stored)"), q->newValue)
              << what << ": " << name << " answered NO, not stored";
        }
      }
    }
  }

  clsCryptAPI2 cipher;
  TempDir folder;
  std::unique_ptr<RegistrySandbox> sandbox;
  FuzzHost host;
  std::unique_ptr<Engine> engine;
};

}  // namespace quillfence::test
