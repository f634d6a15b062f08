// One idle tick of the periodic check (nothing changed, nothing asked) against the
// registry calls every tick has to make: three page values and one BHO key listing.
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

constexpr int kTicks = 3000;
constexpr int kWarmUp = 100;
constexpr int kBhoCount = 5;

// What a tick cannot avoid: each page value opened, sized, read and closed, and the BHO
// key opened, listed to the end and closed.
void RawFloor() {
  for (const WatchedPage& page : kWatchedPages) {
    UniqueHkey key;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, kIeMainKey, 0, KEY_QUERY_VALUE, key.put()) != 0)
      continue;
    BYTE probe = 0;
    DWORD size = 0, type = 0;
    ::RegQueryValueExA(key.get(), page.valueName, nullptr, &type, &probe, &size);
    std::vector<BYTE> data(size);
    ::RegQueryValueExA(key.get(), page.valueName, nullptr, &type, data.data(), &size);
  }
  UniqueHkey key;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kBhoKey, 0, KEY_ENUMERATE_SUB_KEYS, key.put()) != 0)
    return;
  char name[255];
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

}  // namespace

void RunTickBench(clsCryptAPI2& cipher, const std::string& databaseFolder) {
  PrintHeading("1. One idle tick of Engine::CheckSettings (3 pages, " + std::to_string(kBhoCount) +
               " BHOs, nothing changed; microseconds per tick)");
  test::RegistrySandbox sandbox;
  const char* pages[] = {"http://search.example.com/", "http://default.example.com/",
                         "http://start.example.com/"};
  for (std::size_t i = 0; i < kPageCount; ++i) {
    test::SetRawValue(HKEY_CURRENT_USER, kIeMainKey, kWatchedPages[i].valueName, REG_SZ,
                      std::string(pages[i]) + '\0');
  }
  for (int i = 0; i < kBhoCount; ++i) {
    char clsid[64];
    std::snprintf(clsid, sizeof clsid, "{0000000%d-1111-2222-3333-444444444444}", i);
    test::CreateKey(HKEY_LOCAL_MACHINE, std::string(kBhoKey) + "\\" + clsid);
  }
  test::TempDir emptyFolder;
  TickEngine empty(cipher, emptyFolder.path());
  TickEngine full(cipher, databaseFolder);
  std::printf("  (databases loaded: %zu and %zu entries in all)\n",
              empty.engine->database(DatabaseKind::kBho).entries.size() * 4,
              full.engine->database(DatabaseKind::kDefault).entries.size() +
                  full.engine->database(DatabaseKind::kSearch).entries.size() +
                  full.engine->database(DatabaseKind::kHome).entries.size() +
                  full.engine->database(DatabaseKind::kBho).entries.size());

  // Interleaved, so that drift in the machine's load touches all three alike.
  std::vector<double> floor, tickEmpty, tickFull;
  for (int i = 0; i < kWarmUp + kTicks; ++i) {
    double t0 = NowUs();
    RawFloor();
    double t1 = NowUs();
    empty.engine->CheckSettings();
    double t2 = NowUs();
    full.engine->CheckSettings();
    double t3 = NowUs();
    if (i < kWarmUp) continue;
    floor.push_back(t1 - t0);
    tickEmpty.push_back(t2 - t1);
    tickFull.push_back(t3 - t2);
  }
  Stats floorStats = Summarise(floor);
  Stats emptyStats = Summarise(tickEmpty);
  Stats fullStats = Summarise(tickFull);
  PrintRow("raw registry floor (3 x open/size/read/close, 1 listing)", floorStats, "us");
  PrintRow("tick, empty databases", emptyStats, "us",
           Ratio(emptyStats.median, floorStats.median) + " (median) " +
               Ratio(emptyStats.mean, floorStats.mean) + " (mean)");
  PrintRow("tick, 4 x " + std::to_string(kDatabaseEntries) + " database entries", fullStats, "us",
           Ratio(fullStats.median, floorStats.median) + " (median) " +
               Ratio(fullStats.mean, floorStats.mean) + " (mean)");
  if (!empty.Quiet() || !full.Quiet()) std::printf("  WARNING: a tick asked or logged something\n");
}

}  // namespace quillfence::bench
