// Another program keeps changing the pages and the BHO key while the guard ticks and the
// user answers. Afterwards the registry and the stored record hold exactly what the
// answers decided, and no question was about a value nobody wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "rig.h"
#include "support/place_rows.h"
#include "settings/modRegistry.h"

namespace quillfence::test {
namespace {

// A value that is rewritten while it is read is read as one of the texts written, never as
// missing: a reader that learns the size and then finds the value has grown must not
// report "<none>".
TEST(Churn, ValueRewrittenWhileReadIsNeverReadAsMissing) {
  RegistrySandbox sandbox;
  const std::string shortValue = "http://s/";
  const std::string longValue = "http://long.example/" + std::string(4000, 'x');
  WritePage(Page::kStart, shortValue);
  std::atomic<bool> stop{false};
  std::atomic<int> writes{0};
  std::thread writer([&] {
    while (!stop) {
      WritePage(Page::kStart, writes % 2 ? shortValue : longValue);
      ++writes;
    }
  });
  int reads = 0;
  int missing = 0;
  int other = 0;
  auto start = std::chrono::steady_clock::now();
  while (MillisecondsSince(start) < (FullForm() ? 10000 : 1500)) {
    std::string value = ReadText("HKCU", kIeMainKey, "Start Page", kNone);
    ++reads;
    if (value == kNone) {
      ++missing;
    } else if (value != shortValue && value != longValue) {
      ++other;
    }
  }
  stop = true;
  writer.join();
  std::printf("[ figures  ] %d reads during %d rewrites: %d read as missing, %d as neither text\n",
              reads, writes.load(), missing, other);
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(other, 0);
}

struct Written {
  std::mutex lock;
  std::map<Page, std::set<std::string>> pages;
  int pageWrites = 0;
  int bhoAdds = 0;
  int bhoRemoves = 0;
};

TEST(Churn, FinalStateIsWhatTheAnswersDecided) {
  const int changes = FullForm() ? 20000 : 1500;
  const double maxMs = FullForm() ? 120000 : 8000;
  Rig rig(BaseSeed(), 1000000);
  const std::string permanent = "{00000000-AAAA-BBBB-CCCC-000000000000}";
  Written written;
  for (const WatchedPage& page : kWatchedPages) {
    std::string value = std::string("http://") + page.valueName[0] + ".initial.example/";
    WritePage(page.page, value);
    written.pages[page.page].insert(value);
  }
  // One accepted subkey stays for good, so that the listing never comes back empty (an
  // empty listing keeps asking about the last names it had until one is accepted).
  CreateKey(HKEY_LOCAL_MACHINE, BhoPath(permanent));
  rig.Start("churn start-up");
  ASSERT_EQ(rig.host.asked(), 0u);

  Rng poolRng(BaseSeed() + 5);
  std::vector<std::string> pool;
  for (int i = 0; i < 12; ++i) pool.push_back(poolRng.Clsid());

  std::atomic<bool> stop{false};
  std::thread writer([&] {
    Rng rng(BaseSeed() + 6);
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < changes && MillisecondsSince(start) < maxMs; ++i) {
      std::uint32_t action = rng.Below(10);
      if (action < 6) {
        Page page = static_cast<Page>(rng.Below(3));
        // Lengths jump between short and long, so that a read can find a value grown.
        std::string value = "http://" + rng.Word(rng.OneIn(2) ? 3 : 600) + "/";
        {
          std::lock_guard<std::mutex> guard(written.lock);
          written.pages[page].insert(value);
          ++written.pageWrites;
        }
        WritePage(page, value);
      } else {
        const std::string& clsid = pool[rng.Below(static_cast<std::uint32_t>(pool.size()))];
        if (action < 8) {
          CreateKey(HKEY_LOCAL_MACHINE, BhoPath(clsid));
          ++written.bhoAdds;
        } else {
          ::RegDeleteTreeA(HKEY_LOCAL_MACHINE, BhoPath(clsid).c_str());
          ++written.bhoRemoves;
        }
      }
      if (rng.OneIn(4)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    stop = true;
  });
  int ticks = 0;
  {
    Watchdog dog("churn", std::chrono::milliseconds(static_cast<long long>(maxMs) + 60000));
    while (!stop) {
      rig.engine->CheckSettings();
      ++ticks;
    }
    writer.join();
    // The churn has stopped: ticks until one asks nothing. Each tick removes at most one
    // BHO, so the pool size plus the three pages bounds the ticks needed.
    bool quiet = false;
    for (int i = 0; i < static_cast<int>(pool.size()) + 8 && !quiet; ++i) {
      std::size_t before = rig.host.asked();
      rig.engine->CheckSettings();
      ++ticks;
      quiet = rig.host.asked() == before;
    }
    EXPECT_TRUE(quiet) << "the guard kept asking after the churn stopped";
  }

  // What the answers decided, taken from the questions alone: a guard that accepted
  // changes without asking, or forgot an answer, ends in a state the answers do not explain.
  std::map<Page, std::set<std::string>> acceptedPages;
  std::map<std::string, bool> lastBho;
  std::vector<std::string> expectedBhos = {permanent};
  int pageQuestions = 0;
  int bhoQuestions = 0;
  for (const FuzzHost::Asked& q : rig.host.questions) {
    if (q.bho) {
      lastBho[q.newValue] = q.answer;
      if (!q.answer) expectedBhos.push_back(q.newValue);
      ++bhoQuestions;
    } else {
      if (!q.answer) acceptedPages[q.page].insert(q.newValue);
      ++pageQuestions;
      EXPECT_TRUE(written.pages[q.page].count(q.newValue))
          << PageInfo(q.page).valueName << " asked about a value nobody wrote: '"
          << q.newValue.substr(0, 40) << "'";
    }
  }
  EXPECT_GT(pageQuestions, 0) << "page changes were made and none was asked about";
  EXPECT_GT(bhoQuestions, 0) << "BHOs were added and none was asked about";
  StoredRecord record = rig.engine->ReadStoredRecord();
  for (const WatchedPage& page : kWatchedPages) {
    const std::string initial = std::string("http://") + page.valueName[0] + ".initial.example/";
    const std::string now = ReadPageRaw(page.page);
    EXPECT_TRUE(now == initial || acceptedPages[page.page].count(now))
        << page.valueName << " ends as '" << now.substr(0, 40)
        << "', neither its initial value nor one answered NO";
    EXPECT_EQ(StoredPage(record, page.page).value_or("(none)"), now) << page.valueName;
  }
  // The stored list is the permanent subkey and, in the order of the answers, every BHO
  // answered NO (each asked about once more at most: after NO it is accepted for good).
  EXPECT_EQ(StoredBhos(record), expectedBhos);
  for (const auto& [clsid, yes] : lastBho) {
    if (yes) {
      EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, BhoPath(clsid))) << clsid << " answered YES last";
    }
  }
  for (const std::string& clsid : pool) {
    if (KeyExists(HKEY_LOCAL_MACHINE, BhoPath(clsid))) {
      EXPECT_NE(std::find(expectedBhos.begin(), expectedBhos.end(), clsid), expectedBhos.end())
          << clsid << " is present and was never answered NO";
    }
  }
  std::printf(
      "[ figures  ] churn: %d changes made (%d page writes, %d BHO adds, %d BHO removes), "
      "%d ticks, %d questions asked (%d page, %d BHO)\n",
      written.pageWrites + written.bhoAdds + written.bhoRemoves, written.pageWrites,
      written.bhoAdds, written.bhoRemoves, ticks, pageQuestions + bhoQuestions, pageQuestions,
      bhoQuestions);
}

}  // namespace
}  // namespace quillfence::test
