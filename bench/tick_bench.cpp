// One idle tick of the periodic check (nothing changed, nothing asked) against the
// registry calls every tick has to make, at a few and at a thousand accepted BHOs.
#include <cstdio>
#include <memory>

#include "bench.h"
#include "build_settings.h"
#include "engine/engine.h"
#include "engine/names.h"
#include "support/sandbox.h"
#include "support/scripted_host.h"
#include "win/unique.h"

namespace quillfence::bench {
namespace {

constexpr int kWarmUp = 50;

// The least a tick can do: the Main key opened once, its three values read into a stack
// buffer, the key closed, and the BHO key opened, listed to the end and closed.
void MinimalFloor() {
  {
    UniqueHkey key;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, kIeMainKey, 0, KEY_QUERY_VALUE, key.put()) == 0) {
      for (const WatchedPage& page : kWatchedPages) {
        BYTE data[512];
        DWORD size = sizeof data, type = 0;
        ::RegQueryValueExA(key.get(), page.valueName, nullptr, &type, data, &size);
      }
    }
  }
  UniqueHkey key;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kBhoKey, 0, KEY_ENUMERATE_SUB_KEYS, key.put()) != 0) {
    return;
  }
  char name[256];
  for (DWORD index = 0; ::RegEnumKeyA(key.get(), index, name, sizeof name) == 0; ++index) {
  }
}

// The calls of the first implementation, repeated: each page value opened, sized, read
// into a fresh buffer and closed, then the same listing.
void PerValueFloor() {
  for (const WatchedPage& page : kWatchedPages) {
    UniqueHkey key;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, kIeMainKey, 0, KEY_QUERY_VALUE, key.put()) != 0) {
      continue;
    }
    BYTE probe = 0;
    DWORD size = 0, type = 0;
    ::RegQueryValueExA(key.get(), page.valueName, nullptr, &type, &probe, &size);
    std::vector<BYTE> data(size);
    ::RegQueryValueExA(key.get(), page.valueName, nullptr, &type, data.data(), &size);
  }
  UniqueHkey key;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kBhoKey, 0, KEY_ENUMERATE_SUB_KEYS, key.put()) != 0) {
    return;
  }
  char name[256];
  for (DWORD index = 0; ::RegEnumKeyA(key.get(), index, name, sizeof name) == 0; ++index) {
  }
}

struct TickEngine {
  test::ScriptedHost host;
  std::unique_ptr<Engine> engine;

  TickEngine(clsCryptAPI2& cipher, const std::string& folder) {
    engine = std::make_unique<Engine>(host, cipher, build::kDatabasePassword, folder);
    engine->LoadDatabases();
    engine->TakeCurrentBaselines();
    engine->ListBaselineBhos();
  }
  bool Quiet() const {
    return host.pageQuestions.empty() && host.bhoQuestions.empty() && host.log.empty();
  }
};

std::string Ratios(const Stats& tick, const Stats& minimal, const Stats& perValue) {
  return Ratio(tick.median, minimal.median) + " to the minimal floor, " +
         Ratio(tick.median, perValue.median) + " to the per-value floor (medians)";
}

// Idle ticks with `bhoCount` accepted BHOs, interleaved with both floors so that drift in
// the machine's load touches all alike.
void RunTickRows(clsCryptAPI2& cipher, const std::string& databaseFolder, int bhoCount, int ticks,
                 bool withDatabases) {
  test::RegistrySandbox sandbox;
  const char* pages[] = {"http://search.example.com/", "http://default.example.com/",
                         "http://start.example.com/"};
  for (std::size_t i = 0; i < kPageCount; ++i) {
    test::SetRawValue(HKEY_CURRENT_USER, kIeMainKey, kWatchedPages[i].valueName, REG_SZ,
                      std::string(pages[i]) + '\0');
  }
  UniqueHkey bho;
  ::RegCreateKeyExA(HKEY_LOCAL_MACHINE, kBhoKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, bho.put(),
                    nullptr);
  for (int i = 0; i < bhoCount; ++i) {
    char clsid[64];
    std::snprintf(clsid, sizeof clsid, "{%08X-1111-2222-3333-444444444444}", i);
    test::CreateKey(bho.get(), clsid);
  }
  bho.reset();
  test::TempDir emptyFolder;
  TickEngine empty(cipher, emptyFolder.path());
  std::unique_ptr<TickEngine> full;
  if (withDatabases) full = std::make_unique<TickEngine>(cipher, databaseFolder);

  std::vector<double> minimal, perValue, tickEmpty, tickFull;
  for (int i = 0; i < kWarmUp + ticks; ++i) {
    double t0 = NowUs();
    MinimalFloor();
    double t1 = NowUs();
    PerValueFloor();
    double t2 = NowUs();
    empty.engine->CheckSettings();
    double t3 = NowUs();
    if (full) full->engine->CheckSettings();
    double t4 = NowUs();
    if (i < kWarmUp) continue;
    minimal.push_back(t1 - t0);
    perValue.push_back(t2 - t1);
    tickEmpty.push_back(t3 - t2);
    tickFull.push_back(t4 - t3);
  }
  Stats minimalStats = Summarise(minimal);
  Stats perValueStats = Summarise(perValue);
  Stats emptyStats = Summarise(tickEmpty);
  PrintRow("minimal floor (1 open, 3 reads, 1 close, 1 listing)", minimalStats, "us");
  PrintRow("per-value floor (3 x open/size/read/close, 1 listing)", perValueStats, "us",
           Ratio(perValueStats.median, minimalStats.median) + " to the minimal floor");
  PrintRow("tick, empty databases", emptyStats, "us",
           Ratios(emptyStats, minimalStats, perValueStats));
  if (full) {
    Stats fullStats = Summarise(tickFull);
    PrintRow("tick, 4 x " + std::to_string(kDatabaseEntries) + " database entries", fullStats, "us",
             Ratios(fullStats, minimalStats, perValueStats));
  }
  if (!empty.Quiet() || (full && !full->Quiet())) {
    std::printf("  WARNING: a tick asked or logged something\n");
  }
}

}  // namespace

void RunTickBench(clsCryptAPI2& cipher, const std::string& databaseFolder) {
  PrintHeading(
      "1a. One idle tick of Engine::CheckSettings (3 pages, 5 accepted BHOs, nothing changed;\n"
      "    microseconds per tick)");
  RunTickRows(cipher, databaseFolder, 5, 3000, true);
  PrintHeading(
      "1b. The same with 1000 accepted BHOs (the listing grows with them; the accepted names\n"
      "    are looked up at every tick)");
  RunTickRows(cipher, databaseFolder, 1000, 300, false);
}

}  // namespace quillfence::bench
