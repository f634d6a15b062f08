// One idle tick of the periodic check (nothing changed, nothing asked) against the
// registry calls every tick has to make, at a few and at a thousand accepted BHOs (the BHO
// key listed in each of the two registry views), and for the larger watched set with the
// browser policies: every policy key opened, its values read and its lists listed; and one
// accepted policy list of a few items against one of thousands; and an idle tick with every
// group watched against one with the Internet Explorer group alone. The engines run under
// the change watch, as the guard runs them, unless a row says otherwise.
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>

#include "bench.h"
#include "build_settings.h"
#include "engine/engine.h"
#include "engine/names.h"
#include "places/watched_places.h"
#include "settings/change_watch.h"
#include "support/place_rows.h"
#include "support/sandbox.h"
#include "support/scripted_host.h"
#include "win/unique.h"

namespace quillfence::bench {
namespace {

constexpr int kWarmUp = 50;

// The names here are ASCII.
std::wstring Wide(const std::string& text) {
  return std::wstring(text.begin(), text.end());
}

// Made once, so that the floors measure registry calls and not the making of names.
const std::wstring kWideBhoKey = Wide(kBhoKey);
const std::wstring kWideMainKey = Wide(kIeMainKey);
const std::wstring kWidePageNames[] = {Wide(kWatchedPages[0].valueName),
                                       Wide(kWatchedPages[1].valueName),
                                       Wide(kWatchedPages[2].valueName)};

// The BHO key of each view opened, listed to the end and closed.
void ListBhoViews() {
  for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
    UniqueHkey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kWideBhoKey.c_str(), 0, KEY_ENUMERATE_SUB_KEYS | view,
                        key.put()) != 0) {
      continue;
    }
    wchar_t name[256];
    for (DWORD index = 0; ::RegEnumKeyW(key.get(), index, name, 256) == 0; ++index) {
    }
  }
}

// The least a tick can do: the Main key opened once, its three values read into a stack
// buffer, the key closed, and both listings.
void MinimalFloor() {
  {
    UniqueHkey key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kWideMainKey.c_str(), 0, KEY_QUERY_VALUE, key.put()) ==
        0) {
      for (const std::wstring& name : kWidePageNames) {
        BYTE data[512];
        DWORD size = sizeof data, type = 0;
        ::RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, data, &size);
      }
    }
  }
  ListBhoViews();
}

// The calls of the first implementation, repeated: each page value opened, sized, read
// into a fresh buffer and closed, then the same listings.
void PerValueFloor() {
  for (const std::wstring& name : kWidePageNames) {
    UniqueHkey key;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, kWideMainKey.c_str(), 0, KEY_QUERY_VALUE, key.put()) !=
        0) {
      continue;
    }
    BYTE probe = 0;
    DWORD size = 0, type = 0;
    ::RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, &probe, &size);
    std::vector<BYTE> data(size);
    ::RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, data.data(), &size);
  }
  ListBhoViews();
}

struct TickSetup {
  bool policies = false;
  // The extension, browser settings, shortcut and network groups.
  bool otherGroups = true;
  // The guard's change watch on every key and folder of the table.
  bool watch = true;
};

struct TickEngine {
  test::ScriptedHost host;
  std::unique_ptr<Engine> engine;
  std::atomic<bool> reported{false};
  std::unique_ptr<ChangeWatch> watch;

  // The IE rows measure the IE set alone: the policies are not watched there.
  TickEngine(clsCryptAPI2& cipher, const std::string& folder, TickSetup setup = {}) {
    engine =
        std::make_unique<Engine>(host, cipher, build::kDatabasePassword, folder, WatchedPlaces());
    engine->LoadDatabases();
    engine->TakeCurrentBaselines();
    engine->TakeCurrentBaselines();
    engine->SetWatchPolicies(setup.policies);
    for (const GroupInfo& info : SwitchableGroups()) {
      if (info.group != PlaceGroup::kBrowserPolicy)
        engine->SetWatchGroup(info.group, setup.otherGroups);
    }
    engine->TakeCurrentBaselines();
    if (!setup.watch) return;
    Engine* watched = engine.get();
    watch = std::make_unique<ChangeWatch>(
        engine->WatchedKeys(), [this] { reported = true; },
        [watched] { return watched->WatchedFolders(); });
    if (watch->Start()) {
      engine->SetFolderChanges(watch.get());
    } else {
      std::printf("  WARNING: the change watch did not start\n");
    }
  }
  ~TickEngine() {
    if (!watch) return;
    engine->SetFolderChanges(nullptr);
    watch->Stop();
  }
  // What the guard's window does with the watch's report; called between the timed ticks.
  void TakeReport() {
    if (!reported.exchange(false)) return;
    watch->TakeChange();
    engine->CheckOnChange();
  }
  bool Quiet() const {
    return host.pageQuestions.empty() && host.bhoQuestions.empty() && host.log.empty();
  }
};

// The policy places grouped by key, as a tick must visit them: each key opened once.
struct PolicyKey {
  HKEY root;
  std::wstring path;
  std::vector<std::wstring> values;  // value rows
  bool list = false;                 // a list row: every value listed
};

const std::vector<PolicyKey>& PolicyKeys() {
  static const std::vector<PolicyKey> keys = [] {
    std::map<std::pair<HKEY, std::string>, PolicyKey> byKey;
    for (const WatchedPlace& place : WatchedPlaces()) {
      if (place.group != PlaceGroup::kBrowserPolicy) continue;
      HKEY root = test::RootOf(place) == RegistryRoot::kCurrentUser ? HKEY_CURRENT_USER
                                                                    : HKEY_LOCAL_MACHINE;
      PolicyKey& key = byKey[{root, test::KeyOf(place)}];
      key.root = root;
      key.path = Wide(test::KeyOf(place));
      if (test::IsList(place)) {
        key.list = true;
      } else {
        key.values.push_back(Wide(test::ValueOf(place)));
      }
    }
    std::vector<PolicyKey> result;
    for (auto& [id, key] : byKey) result.push_back(key);
    return result;
  }();
  return keys;
}

// What the policy part of a tick cannot avoid.
void PolicyFloor() {
  for (const PolicyKey& policy : PolicyKeys()) {
    UniqueHkey key;
    if (::RegOpenKeyExW(policy.root, policy.path.c_str(), 0, KEY_QUERY_VALUE, key.put()) != 0) {
      continue;
    }
    BYTE data[512];
    for (const std::wstring& value : policy.values) {
      DWORD size = sizeof data, type = 0;
      ::RegQueryValueExW(key.get(), value.c_str(), nullptr, &type, data, &size);
    }
    if (policy.list) {
      wchar_t name[256];
      for (DWORD index = 0;; ++index) {
        DWORD nameLength = 256, size = sizeof data, type = 0;
        if (::RegEnumValueW(key.get(), index, name, &nameLength, nullptr, &type, data, &size) !=
            0) {
          break;
        }
      }
    }
  }
}

// Every policy present: each value set, each list holding two items.
void SetEveryPolicy() {
  for (const WatchedPlace& place : WatchedPlaces()) {
    if (place.group != PlaceGroup::kBrowserPolicy) continue;
    HKEY root =
        test::RootOf(place) == RegistryRoot::kCurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    if (test::IsList(place)) {
      for (const char* name : {"1", "2"}) {
        test::SetRawValue(
            root, test::KeyOf(place), name, REG_SZ,
            std::string("abcdefghijklmnopabcdefghijklmnop;https://u.example/") + name + '\0');
      }
    } else if (test::KindOf(place) == PlaceKind::kNumber) {
      test::SetRawValue(root, test::KeyOf(place), test::ValueOf(place), REG_DWORD,
                        std::string("\x01\0\0\0", 4));
    } else {
      test::SetRawValue(root, test::KeyOf(place), test::ValueOf(place), REG_SZ,
                        "http://policy.example/" + std::string(1, '\0'));
    }
  }
}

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
  ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kWideBhoKey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    bho.put(), nullptr);
  for (int i = 0; i < bhoCount; ++i) {
    char clsid[64];
    std::snprintf(clsid, sizeof clsid, "{%08X-1111-2222-3333-444444444444}", i);
    test::CreateKey(bho.get(), clsid);
  }
  bho.reset();
  test::TempDir emptyFolder;
  TickEngine empty(cipher, emptyFolder.path());
  std::unique_ptr<TickEngine> full, timerAlone;
  if (withDatabases) {
    full = std::make_unique<TickEngine>(cipher, databaseFolder);
    timerAlone =
        std::make_unique<TickEngine>(cipher, emptyFolder.path(), TickSetup{.watch = false});
  }

  std::vector<double> minimal, perValue, tickEmpty, tickFull, tickTimer;
  for (int i = 0; i < kWarmUp + ticks; ++i) {
    empty.TakeReport();
    if (full) full->TakeReport();
    double t0 = NowUs();
    MinimalFloor();
    double t1 = NowUs();
    PerValueFloor();
    double t2 = NowUs();
    empty.engine->CheckSettings();
    double t3 = NowUs();
    if (full) full->engine->CheckSettings();
    double t4 = NowUs();
    if (timerAlone) timerAlone->engine->CheckSettings();
    double t5 = NowUs();
    if (i < kWarmUp) continue;
    minimal.push_back(t1 - t0);
    perValue.push_back(t2 - t1);
    tickEmpty.push_back(t3 - t2);
    tickFull.push_back(t4 - t3);
    tickTimer.push_back(t5 - t4);
  }
  Stats minimalStats = Summarise(minimal);
  Stats perValueStats = Summarise(perValue);
  Stats emptyStats = Summarise(tickEmpty);
  PrintRow("minimal floor (1 open, 3 reads, 1 close, 2 listings)", minimalStats, "us");
  PrintRow("per-value floor (3 x open/size/read/close, 2 listings)", perValueStats, "us",
           Ratio(perValueStats.median, minimalStats.median) + " to the minimal floor");
  PrintRow("tick, empty databases", emptyStats, "us",
           Ratios(emptyStats, minimalStats, perValueStats));
  if (full) {
    Stats fullStats = Summarise(tickFull);
    PrintRow("tick, 4 x " + std::to_string(kDatabaseEntries) + " database entries", fullStats, "us",
             Ratios(fullStats, minimalStats, perValueStats));
    Stats timerStats = Summarise(tickTimer);
    PrintRow("tick, empty databases, no change watch", timerStats, "us",
             Ratios(timerStats, minimalStats, perValueStats));
  }
  if (!empty.Quiet() || (full && !full->Quiet()) || (timerAlone && !timerAlone->Quiet())) {
    std::printf("  WARNING: a tick asked or logged something\n");
  }
}

// Idle ticks of the larger watched set against the minimal floor of the IE set plus the
// policy floor: policies not watched, watched with none set, and every one set.
void RunPolicyTickRows(clsCryptAPI2& cipher, const std::string& databaseFolder) {
  test::RegistrySandbox sandbox;
  for (const WatchedPage& page : kWatchedPages) {
    test::SetRawValue(HKEY_CURRENT_USER, kIeMainKey, page.valueName, REG_SZ,
                      std::string("http://page.example.com/") + '\0');
  }
  for (int i = 0; i < 5; ++i) {
    char clsid[64];
    std::snprintf(clsid, sizeof clsid, "{%08X-1111-2222-3333-444444444444}", i);
    test::CreateKey(HKEY_LOCAL_MACHINE, std::string(kBhoKey) + "\\" + clsid);
  }
  constexpr int kTicks = 3000;
  TickEngine off(cipher, databaseFolder, {.policies = false});
  TickEngine none(cipher, databaseFolder, {.policies = true});
  std::vector<double> ieFloor, largeFloor, tickOff, tickNone;
  for (int i = 0; i < kWarmUp + kTicks; ++i) {
    off.TakeReport();
    none.TakeReport();
    double t0 = NowUs();
    MinimalFloor();
    double t1 = NowUs();
    MinimalFloor();
    PolicyFloor();
    double t2 = NowUs();
    off.engine->CheckSettings();
    double t3 = NowUs();
    none.engine->CheckSettings();
    double t4 = NowUs();
    if (i < kWarmUp) continue;
    ieFloor.push_back(t1 - t0);
    largeFloor.push_back(t2 - t1);
    tickOff.push_back(t3 - t2);
    tickNone.push_back(t4 - t3);
  }
  SetEveryPolicy();
  TickEngine all(cipher, databaseFolder, {.policies = true});
  std::vector<double> setFloor, tickAll;
  for (int i = 0; i < kWarmUp + kTicks; ++i) {
    all.TakeReport();
    double t0 = NowUs();
    MinimalFloor();
    PolicyFloor();
    double t1 = NowUs();
    all.engine->CheckSettings();
    double t2 = NowUs();
    if (i < kWarmUp) continue;
    setFloor.push_back(t1 - t0);
    tickAll.push_back(t2 - t1);
  }
  auto ratios = [](const Stats& tick, const Stats& base) {
    return Ratio(tick.median, base.median) + " (median) " + Ratio(tick.mean, base.mean) + " (mean)";
  };
  Stats ieStats = Summarise(ieFloor);
  Stats largeStats = Summarise(largeFloor);
  Stats setStats = Summarise(setFloor);
  Stats offStats = Summarise(tickOff);
  Stats noneStats = Summarise(tickNone);
  Stats allStats = Summarise(tickAll);
  PrintRow("minimal floor, IE only", ieStats, "us");
  PrintRow("tick, policies not watched", offStats, "us", ratios(offStats, ieStats));
  PrintRow("floor, larger set, no policy set", largeStats, "us");
  PrintRow("tick, policies watched, none set", noneStats, "us", ratios(noneStats, largeStats));
  PrintRow("floor, larger set, every policy set", setStats, "us");
  PrintRow("tick, policies watched, every one set", allStats, "us", ratios(allStats, setStats));
  if (!off.Quiet() || !none.Quiet() || !all.Quiet()) {
    std::printf("  WARNING: a tick asked or logged something\n");
  }
}

// Idle ticks with the policies watched and one policy list accepted, at 2 items and then
// at 5,000: what a long accepted list costs a tick that finds nothing changed.
void RunLongListRows(clsCryptAPI2& cipher, const std::string& databaseFolder) {
  test::RegistrySandbox sandbox;
  for (const WatchedPage& page : kWatchedPages) {
    test::SetRawValue(HKEY_CURRENT_USER, kIeMainKey, page.valueName, REG_SZ,
                      std::string("http://page.example.com/") + '\0');
  }
  const WatchedPlace* list = nullptr;
  for (const WatchedPlace& place : WatchedPlaces()) {
    if (place.group == PlaceGroup::kBrowserPolicy && test::IsList(place) &&
        test::RootOf(place) == RegistryRoot::kCurrentUser) {
      list = &place;
      break;
    }
  }
  UniqueHkey key;
  ::RegCreateKeyExW(HKEY_CURRENT_USER, Wide(test::KeyOf(*list)).c_str(), 0, nullptr, 0,
                    KEY_ALL_ACCESS, nullptr, key.put(), nullptr);
  auto addItems = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      const std::wstring name = std::to_wstring(i + 1);
      const std::wstring text = L"https://page" + std::to_wstring(i) + L".example.com/start";
      ::RegSetValueExW(key.get(), name.c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
  };
  constexpr int kTicks = 300;
  auto idleTicks = [&] {
    TickEngine guard(cipher, databaseFolder, {.policies = true});
    // A key written within the last second is read at every tick (its stamp cannot tell
    // yet): the figures are for a list left alone.
    ::Sleep(1100);
    std::vector<double> ticks;
    for (int i = 0; i < kWarmUp + kTicks; ++i) {
      guard.TakeReport();
      double t0 = NowUs();
      guard.engine->CheckSettings();
      double t1 = NowUs();
      if (i >= kWarmUp) ticks.push_back(t1 - t0);
    }
    if (!guard.Quiet()) std::printf("  WARNING: a tick asked or logged something\n");
    return Summarise(ticks);
  };
  addItems(0, 2);
  Stats shortStats = idleTicks();
  addItems(2, 5000);
  Stats longStats = idleTicks();
  PrintRow("tick, accepted list of 2 items", shortStats, "us");
  PrintRow("tick, accepted list of 5,000 items", longStats, "us",
           Ratio(longStats.median, shortStats.median) + " to the list of 2 (medians)");
}

// Idle ticks with every group watched (the policies too) against ticks with the Internet
// Explorer group alone, both under the change watch, interleaved with the minimal floor.
void RunGroupTickRows(clsCryptAPI2& cipher, const std::string& databaseFolder) {
  test::RegistrySandbox sandbox;
  for (const WatchedPage& page : kWatchedPages) {
    test::SetRawValue(HKEY_CURRENT_USER, kIeMainKey, page.valueName, REG_SZ,
                      std::string("http://page.example.com/") + '\0');
  }
  for (int i = 0; i < 5; ++i) {
    char clsid[64];
    std::snprintf(clsid, sizeof clsid, "{%08X-1111-2222-3333-444444444444}", i);
    test::CreateKey(HKEY_LOCAL_MACHINE, std::string(kBhoKey) + "\\" + clsid);
  }
  constexpr int kTicks = 1000;
  TickEngine every(cipher, databaseFolder, {.policies = true});
  TickEngine ieOnly(cipher, databaseFolder, {.policies = false, .otherGroups = false});
  std::vector<double> floor, tickEvery, tickIe;
  for (int i = 0; i < kWarmUp + kTicks; ++i) {
    every.TakeReport();
    ieOnly.TakeReport();
    double t0 = NowUs();
    MinimalFloor();
    double t1 = NowUs();
    every.engine->CheckSettings();
    double t2 = NowUs();
    ieOnly.engine->CheckSettings();
    double t3 = NowUs();
    if (i < kWarmUp) continue;
    floor.push_back(t1 - t0);
    tickEvery.push_back(t2 - t1);
    tickIe.push_back(t3 - t2);
  }
  Stats floorStats = Summarise(floor);
  Stats everyStats = Summarise(tickEvery);
  Stats ieStats = Summarise(tickIe);
  PrintRow("minimal floor (1 open, 3 reads, 1 close, 2 listings)", floorStats, "us");
  PrintRow("idle tick, every group", everyStats, "us",
           Ratio(everyStats.median, floorStats.median) + " to the minimal floor (medians)");
  PrintRow("idle tick, IE group only", ieStats, "us",
           Ratio(ieStats.median, floorStats.median) + " to the minimal floor (medians)");
  std::printf("  idle tick, every group / IE group only: %s (median) %s (mean)\n",
              Ratio(everyStats.median, ieStats.median).c_str(),
              Ratio(everyStats.mean, ieStats.mean).c_str());
  if (!every.Quiet() || !ieOnly.Quiet()) {
    std::printf("  WARNING: a tick asked or logged something\n");
  }
}

}  // namespace

void RunTickBench(clsCryptAPI2& cipher, const std::string& databaseFolder) {
  PrintHeading(
      "1a. One idle tick of Engine::CheckSettings (3 pages, 5 accepted BHOs, the policies not\n"
      "    watched, the other groups watched, under the change watch as the guard runs it unless\n"
      "    said; nothing changed; microseconds per tick)");
  RunTickRows(cipher, databaseFolder, 5, 3000, true);
  PrintHeading(
      "1b. The same with 1000 accepted BHOs (the listing grows with them; the accepted names\n"
      "    are looked up at every tick)");
  RunTickRows(cipher, databaseFolder, 1000, 300, false);
  PrintHeading("1c. The larger watched set: IE plus the Edge, Chrome and Firefox policies (" +
               std::to_string(PolicyKeys().size()) + " policy keys in HKLM and HKCU, 4 x " +
               std::to_string(kDatabaseEntries) + " database entries; microseconds per tick)");
  RunPolicyTickRows(cipher, databaseFolder);
  RunLongListBench(cipher, databaseFolder);
  RunGroupTickBench(cipher, databaseFolder);
}

void RunGroupTickBench(clsCryptAPI2& cipher, const std::string& databaseFolder) {
  PrintHeading(
      "1e. An idle tick with every group watched (the policies too) against one with the\n"
      "    Internet Explorer group alone (3 pages, 5 accepted BHOs, 4 x " +
      std::to_string(kDatabaseEntries) + " database entries; microseconds per tick)");
  RunGroupTickRows(cipher, databaseFolder);
}

void RunLongListBench(clsCryptAPI2& cipher, const std::string& databaseFolder) {
  PrintHeading(
      "1d. One policy list accepted at 2 items and at 5,000 (policies watched, nothing changed;\n"
      "    microseconds per tick)");
  RunLongListRows(cipher, databaseFolder);
}

}  // namespace quillfence::bench
