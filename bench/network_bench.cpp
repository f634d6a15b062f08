// The shortcut and network rows: from a change made by another process (a shortcut
// rewritten, ProxyServer set) to the engine's question, through the change watch; and an
// idle tick and a start with 200 browser shortcuts in the watched folders against the same
// without them, side by side in one run.
//
// The writer is this program started again with --network-writer; it stamps the time and
// makes the change, and waits until the question has been asked (answered NO, so that the
// next change is a change again) before it pauses a random while and makes the next.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>

#include "bench.h"
#include "build_settings.h"
#include "engine/engine.h"
#include "engine/return_memory.h"
#include "places/shortcut_rows.h"
#include "places/shortcut_source.h"
#include "settings/change_watch.h"
#include "settings/shell_link.h"
#include "settings/start_entries.h"
#include "support/sandbox.h"
#include "support/scripted_host.h"
#include "win/paths.h"
#include "win/text.h"
#include "win/unique.h"

namespace quillfence::bench {
namespace {

// The shared stamp array holds this many entries. RunNetworkBench clamps its request to it and the
// writer's loop stops at it, so writtenUs[i] stays inside the array.
constexpr int kMaxChanges = 1000;
// Each side of a latency run waits this long before giving up. The engine's loop ends once no
// change or writer exit comes within 5000 ms, and the writer goes on to its next change after 5000
// ms without a question.
constexpr DWORD kMissMs = 5000;
constexpr int kShortcuts = 200;
// In the "proxy" kind the writer sets ProxyServer under this key, below the HKEY_CURRENT_USER it
// has redirected to the sandbox.
constexpr char kProxyKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
// In the "launch" kind the writer sets this key's default value (empty value name).
constexpr char kChromeCommandKey[] = "Software\\Classes\\ChromeHTML\\shell\\open\\command";

// Entry i is the writer's NowUs() stamp, taken just before its i-th change. The engine's side
// pairs it with the i-th question.
struct Shared {
  double writtenUs[kMaxChanges];
};

// Both processes build a Channel from the same name. The engine side creates the mapping and the
// event, and the writer opens them, so it must start after they exist.
struct Channel {
  UniqueHandle mapping;
  Shared* shared = nullptr;
  UniqueHandle askedEvent;
  Channel(const std::string& name, bool create) {
    const std::wstring map = Widen("Local\\" + name + "_map");
    const std::wstring event = Widen("Local\\" + name + "_asked");
    // INVALID_HANDLE_VALUE backs the mapping with the paging file instead of a disk file, sized to
    // exactly one Shared.
    mapping.reset(create ? ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                sizeof(Shared), map.c_str())
                         : ::OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, map.c_str()));
    // Size 0 maps the whole mapping. If creating or opening failed, shared stays null and ok() is
    // false.
    if (mapping) {
      shared = static_cast<Shared*>(::MapViewOfFile(mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
    }
    // The event is auto-reset and starts unset, so each SetEvent from Ask releases one wait of the
    // writer and then clears itself.
    askedEvent.reset(create ? ::CreateEventW(nullptr, FALSE, FALSE, event.c_str())
                            : ::OpenEventW(EVENT_ALL_ACCESS, FALSE, event.c_str()));
  }
  // Only the view is undone here; the two handles are closed afterwards by their UniqueHandle
  // members.
  ~Channel() {
    if (shared) ::UnmapViewOfFile(shared);
  }
  // Only the writer checks this, and it returns 2 when it fails.
  bool ok() const { return shared && askedEvent; }
};

// Answers NO and stamps the time of every question.
class TimedHost : public test::ScriptedHost {
 public:
  // Answering NO lets the writer's next change count as a change again. The event tells the writer
  // it may pause and make that change.
  bool Ask(const Question&) override {
    askedUs.push_back(NowUs());
    if (channel) ::SetEvent(channel->askedEvent.get());
    return false;
  }
  // One stamp per question, in order; its size is the number of questions asked so far.
  std::vector<double> askedUs;
  // This stays null in the start, tick and scan rows, so those hosts signal nothing.
  Channel* channel = nullptr;
};

// Takes the default table and replaces the row whose recordName matches the shortcut row with one
// that watches only the given folder. kept is passed through to ShortcutRow, and it is empty
// unless a caller supplies it.
std::vector<WatchedPlace> TableWithShortcuts(const std::string& folder,
                                             const std::string& kept = {}) {
  std::vector<WatchedPlace> table = WatchedPlaces();
  const WatchedPlace row = ShortcutRow({{folder, true}}, kept);
  for (WatchedPlace& place : table) {
    if (place.recordName == row.recordName) place = row;
  }
  return table;
}

// A linear search by recordName; it returns 0 when no row matches.
std::size_t RowOf(const std::vector<WatchedPlace>& table, const std::string& recordName) {
  for (std::size_t row = 0; row < table.size(); ++row) {
    if (table[row].recordName == recordName) return row;
  }
  return 0;
}

// Every fourth link (i = 0, 4, 8, …) gets "--profile-directory=Default" as its arguments, and the
// rest get none. For 200 links that makes 50 with arguments.
void MakeShortcuts(const std::string& folder, const std::string& target, int count) {
  for (int i = 0; i < count; ++i) {
    MakeShellLink(folder + "\\Browser " + std::to_string(i) + ".lnk", target,
                  i % 4 == 0 ? "--profile-directory=Default" : "", target, "");
  }
}

// Sorts a copy and picks by rounded rank, p·(n−1)+0.5, truncated. With 10 samples, p=0.99 gives
// 9.41, so index 9 (the largest), and p=0.5 gives 5.0, so the sixth smallest. An empty vector
// gives 0.
double Percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  std::size_t index = static_cast<std::size_t>(p * (samples.size() - 1) + 0.5);
  return samples[std::min(index, samples.size() - 1)];
}

// Changes of one kind made by the writer, each to its question.
std::vector<double> MeasureLatency(clsCryptAPI2& cipher, const std::string& databaseFolder,
                                   const char* kind, int changes, int& missed) {
  test::RegistrySandbox sandbox;
  test::TempDir links, programs;
  const std::string target = programs.File("chrome.exe");
  // The two bytes "MZ" make the target an existing file for the shortcuts to point at.
  ReplaceFileBytes(target, "MZ");
  // A single link, "Browser 0.lnk", which the writer overwrites in the "shortcut" kind.
  MakeShortcuts(links.path(), target, 1);
  const std::vector<WatchedPlace> table = TableWithShortcuts(links.path());

  // The process id and the kind make the mapping and event names distinct for each of the three
  // runs.
  const std::string name = "qf_network_" + std::to_string(::GetCurrentProcessId()) + kind;
  Channel channel(name, true);
  TimedHost host;
  host.channel = &channel;
  // The databases are loaded and the start-up check run before the watch starts and before the
  // writer is launched.
  Engine engine(host, cipher, build::kDatabasePassword, databaseFolder, table);
  engine.LoadDatabases();
  engine.StartupCheck();
  // An auto-reset event that the watch's change callback sets. The third argument gives the watch
  // the engine's folder list.
  UniqueHandle changed(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
  ChangeWatch watch(
      engine.WatchedKeys(), [&] { ::SetEvent(changed.get()); },
      [&] { return engine.WatchedFolders(); });
  watch.Start();
  // As the guard does: the shortcut source takes the watch's numbers of its folders.
  engine.SetFolderChanges(&watch);

  // The argument order matches NetworkWriterMain's parameters: name, kind, count, user key, link
  // path, target. The paths are quoted because they may contain spaces.
  std::wstring command = L"\"" + Widen(ExePath()) + L"\" --network-writer " + Widen(name) + L" " +
                         Widen(kind) + L" " + std::to_wstring(changes) + L" \"" +
                         Widen(sandbox.userKey()) + L"\" \"" + Widen(links.File("Browser 0.lnk")) +
                         L"\" \"" + Widen(target) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
    // If the writer cannot be started, every change counts as missed and no latency is recorded.
    missed = changes;
    return {};
  }
  UniqueHandle processHandle(process.hProcess), threadHandle(process.hThread);
  std::vector<double> latencies;
  missed = 0;
  // The loop runs until there is one question per change. Any wake other than WAIT_OBJECT_0 ends
  // it: the writer exiting (WAIT_OBJECT_0+1), the 5000 ms timeout, or a failed wait.
  while (host.askedUs.size() < static_cast<std::size_t>(changes)) {
    HANDLE waits[] = {changed.get(), process.hProcess};
    DWORD woke = ::WaitForMultipleObjects(2, waits, FALSE, kMissMs);
    if (woke != WAIT_OBJECT_0) break;
    watch.TakeChange();
    // Questions asked during this CheckSettings start at index before. Each is paired with the
    // stamp at the same index, so this relies on each change drawing exactly one question, in
    // order. For example, asked at 1'250'000 µs and written at 1'238'000 µs gives 12 ms.
    const std::size_t before = host.askedUs.size();
    engine.CheckSettings();
    for (std::size_t i = before; i < host.askedUs.size(); ++i) {
      latencies.push_back((host.askedUs[i] - channel.shared->writtenUs[i]) / 1000.0);
    }
  }
  // Recomputed from the questions actually asked, so changes that drew no question before the loop
  // ended count as missed.
  missed = changes - static_cast<int>(host.askedUs.size());
  ::WaitForSingleObject(process.hProcess, kMissMs);
  // Locals are destroyed in reverse order, so watch goes before engine. Detaching first leaves the
  // engine with no pointer to the destroyed watch.
  engine.SetFolderChanges(nullptr);
  watch.Stop();
  return latencies;
}

// p50 and p99 in milliseconds, with the number of paired latencies and the number missed.
void PrintLatency(const char* label, const std::vector<double>& ms, int missed) {
  std::printf("  %-44s p50 %7.2f ms  p99 %7.2f ms  (%zu changes, %d missed)\n", label,
              Percentile(ms, 0.5), Percentile(ms, 0.99), ms.size(), missed);
}

}  // namespace

void RunNetworkBench(clsCryptAPI2& cipher, const std::string& databaseFolder, int changes) {
  PrintHeading("Shortcuts and network: change to question, through the change watch");
  // The stamp array has only kMaxChanges entries.
  changes = std::min(changes, kMaxChanges);
  // Each MeasureLatency call overwrites missed before the following print reads it.
  int missed = 0;
  std::vector<double> shortcut =
      MeasureLatency(cipher, databaseFolder, "shortcut", changes, missed);
  PrintLatency("a shortcut rewritten by another process", shortcut, missed);
  std::vector<double> proxy = MeasureLatency(cipher, databaseFolder, "proxy", changes, missed);
  PrintLatency("ProxyServer set by another process", proxy, missed);
  std::vector<double> launch = MeasureLatency(cipher, databaseFolder, "launch", changes, missed);
  PrintLatency("a browser's launch command set by another", launch, missed);

  PrintHeading("Shortcuts: idle tick and start with 200 browser shortcuts / without them");
  // A fresh sandbox for the remaining rows. The "empty" folder holds no shortcuts, so the two
  // tables differ only in their shortcut folder.
  test::RegistrySandbox sandbox;
  test::TempDir full, empty, programs;
  const std::string target = programs.File("chrome.exe");
  ReplaceFileBytes(target, "MZ");
  MakeShortcuts(full.path(), target, kShortcuts);

  // Starts: the engine made and its start-up check run, each with a fresh shortcut source
  // that finds what the start before it kept, as the guard's start finds what its last
  // run kept. The two kinds share the sandbox's record, so they go in blocks, the first
  // start of a block left out: it takes the record over from the other kind. Then starts
  // with nothing kept (the first run of this build, or a kept file lost).
  test::TempDir kept;
  std::vector<double> startFull, startEmpty, startCold;
  // Blocks 0 and 2 use the shortcuts and blocks 1 and 3 do not. With 4 starts per block and the
  // first dropped, each kind gets 6 samples.
  for (int block = 0; block < 4; ++block) {
    const bool withShortcuts = block % 2 == 0;
    for (int repeat = 0; repeat < 4; ++repeat) {
      const std::vector<WatchedPlace> table =
          TableWithShortcuts(withShortcuts ? full.path() : empty.path(),
                             kept.File(withShortcuts ? "full.kept" : "empty.kept"));
      TimedHost host;
      const double start = NowUs();
      Engine engine(host, cipher, build::kDatabasePassword, databaseFolder, table);
      engine.StartupCheck();
      const double took = NowUs() - start;
      if (repeat > 0) (withShortcuts ? startFull : startEmpty).push_back(took);
    }
  }
  // With no kept file given, every start finds nothing kept. Four starts minus the first leaves 3
  // samples.
  for (int repeat = 0; repeat < 4; ++repeat) {
    const std::vector<WatchedPlace> table = TableWithShortcuts(full.path());
    TimedHost host;
    const double start = NowUs();
    Engine engine(host, cipher, build::kDatabasePassword, databaseFolder, table);
    engine.StartupCheck();
    if (repeat > 0) startCold.push_back(NowUs() - start);
  }
  const Stats startWith = Summarise(startFull), startWithout = Summarise(startEmpty);
  PrintRow("start-up check, 200 shortcuts", startWith, "us");
  PrintRow("start-up check, no shortcuts", startWithout, "us",
           Ratio(startWith.median, startWithout.median) + " (with / without, medians)");
  const Stats startNothingKept = Summarise(startCold);
  PrintRow("start-up check, 200 shortcuts, nothing kept", startNothingKept, "us",
           Ratio(startNothingKept.median, startWithout.median) + " (against no shortcuts)");

  // Idle ticks, interleaved so that the machine's drift touches both alike.
  const std::vector<WatchedPlace> tableFull = TableWithShortcuts(full.path());
  const std::vector<WatchedPlace> tableEmpty = TableWithShortcuts(empty.path());
  TimedHost hostFull, hostEmpty;
  Engine engineFull(hostFull, cipher, build::kDatabasePassword, databaseFolder, tableFull);
  Engine engineEmpty(hostEmpty, cipher, build::kDatabasePassword, databaseFolder, tableEmpty);
  engineFull.StartupCheck();
  engineEmpty.StartupCheck();
  std::vector<double> tickFull, tickEmpty;
  // If the shortcut row's source is not a ShortcutSource, the pointer is null and both counters
  // print -1.
  const auto* fullSource = dynamic_cast<const ShortcutSource*>(
      tableFull[RowOf(tableFull, ShortcutRow({}).recordName)].source.get());
  // The counters are taken after both start-up checks, so the printed differences cover only the
  // 320 ticks.
  const int openedBefore = fullSource ? fullSource->opened() : -1;
  const int listedBefore = fullSource ? fullSource->listed() : -1;
  // The first 20 of the 320 rounds are dropped, leaving 300 samples of each. Full and empty
  // alternate within one round.
  for (int i = 0; i < 320; ++i) {
    double start = NowUs();
    engineFull.CheckSettings();
    double middle = NowUs();
    engineEmpty.CheckSettings();
    double end = NowUs();
    if (i >= 20) {
      tickFull.push_back(middle - start);
      tickEmpty.push_back(end - middle);
    }
  }
  const Stats tickWith = Summarise(tickFull), tickWithout = Summarise(tickEmpty);
  PrintRow("idle tick, 200 shortcuts", tickWith, "us");
  PrintRow("idle tick, no shortcuts", tickWithout, "us",
           Ratio(tickWith.median, tickWithout.median) + " (with / without, medians)");
  std::printf(
      "  during the 320 idle ticks with 200 shortcuts: %d shortcuts opened, "
      "%d listings of their folders\n",
      fullSource ? fullSource->opened() - openedBefore : -1,
      fullSource ? fullSource->listed() - listedBefore : -1);

  PrintHeading("Launch commands: idle tick with the row / without it");
  // Every browser's commands in both roots, and a few thousand other classes beside them,
  // as a machine's classes hold.
  const std::string command = "\"" + target + "\" --single-argument %1";
  // Six class roots in two hives give 12 command values, all set to the same command.
  for (const char* root : {"ChromeHTML", "MSEdgeHTM", "BraveHTML", "FirefoxURL-308046B0AF4A39CB",
                           "FirefoxHTML-308046B0AF4A39CB", "Applications\\chrome.exe"}) {
    for (HKEY hive : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
      test::SetRawValue(hive, std::string("Software\\Classes\\") + root + "\\shell\\open\\command",
                        "", REG_SZ, command + '\0');
    }
  }
  // 3000 extra ".extN" classes in HKEY_LOCAL_MACHINE, each with the default value "file".
  for (int i = 0; i < 3000; ++i) {
    test::SetRawValue(HKEY_LOCAL_MACHINE, "Software\\Classes\\.ext" + std::to_string(i), "", REG_SZ,
                      std::string("file") + '\0');
  }
  // Both engines watch the empty shortcut folder, so the launch-command row is the only difference
  // between them.
  std::vector<WatchedPlace> tableWithout = tableEmpty;
  tableWithout.erase(tableWithout.begin() + static_cast<std::ptrdiff_t>(RowOf(
                                                tableWithout, LaunchCommandRow().recordName)));
  TimedHost hostWith, hostWithout;
  Engine engineWith(hostWith, cipher, build::kDatabasePassword, databaseFolder, tableEmpty);
  Engine engineWithout(hostWithout, cipher, build::kDatabasePassword, databaseFolder, tableWithout);
  engineWith.StartupCheck();
  engineWithout.StartupCheck();
  std::vector<double> tickLaunch, tickNoLaunch;
  // The same interleaving and the same 20 dropped rounds as the shortcut ticks.
  for (int i = 0; i < 320; ++i) {
    double start = NowUs();
    engineWith.CheckSettings();
    double middle = NowUs();
    engineWithout.CheckSettings();
    double end = NowUs();
    if (i >= 20) {
      tickLaunch.push_back(middle - start);
      tickNoLaunch.push_back(end - middle);
    }
  }
  const Stats launchWith = Summarise(tickLaunch), launchWithout = Summarise(tickNoLaunch);
  PrintRow("idle tick, launch commands watched", launchWith, "us");
  PrintRow("idle tick, without the launch commands", launchWithout, "us",
           Ratio(launchWith.median, launchWithout.median) + " (with / without, medians)");

  PrintHeading("A change that keeps coming back: the scan for what puts it back");
  // 50 Run values in the registry, read as the guard reads them, and 300 tasks of the
  // kinds a machine holds (the prefix's Task Scheduler lists none), ranked as at a return.
  for (int i = 0; i < 50; ++i) {
    test::SetRawValue(
        HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Run",
        "Helper " + std::to_string(i), REG_SZ,
        "\"C:\\Program Files\\Vendor " + std::to_string(i) + "\\run.exe\" /background" + '\0');
  }
  std::vector<StartEntry> tasks;
  for (int i = 0; i < 300; ++i) {
    StartEntry task;
    task.name = "\\Vendor\\Task " + std::to_string(i);
    // Every tenth task runs cmd.exe and every third has a 3600 interval. changed runs from
    // 1'700'000'000 up, so against the 1'700'000'100 passed to RankStartEntries, tasks 0–99 come
    // before it, task 100 equals it, and the rest come after.
    task.command = i % 10 == 0
                       ? "\"C:\\Windows\\System32\\cmd.exe\" /c job" + std::to_string(i)
                       : "\"C:\\Program Files\\Vendor\\job.exe\" --run " + std::to_string(i);
    task.changed = 1'700'000'000 + i;
    task.interval = i % 3 == 0 ? 3600 : 0;
    tasks.push_back(std::move(task));
  }
  std::unique_ptr<StartEntries> system = SystemStartEntries();
  const std::vector<std::string> writable = UserWritableFolders();
  std::vector<double> scans;
  // Each of the 40 timed scans includes listing the system's entries as well as ranking.
  for (int i = 0; i < 40; ++i) {
    const double start = NowUs();
    bool tasksRead = false;
    std::vector<StartEntry> entries = system->List(tasksRead);
    entries.insert(entries.end(), tasks.begin(), tasks.end());
    const std::vector<RankedEntry> ranked = RankStartEntries(
        entries, ClueWords({"http://start.hijack.example/"}), 1'700'000'100, writable);
    scans.push_back(NowUs() - start);
    if (ranked.empty()) std::printf("  (nothing ranked)\n");
  }
  PrintRow("scan and rank: 300 tasks, 50 Run values", Summarise(scans), "us");
}

// Returns 2 if the channel cannot be opened, 3 if the sandbox user key cannot be opened, 4 if
// either key cannot be created, and 0 after the loop.
int NetworkWriterMain(const std::string& name, const std::string& kind, int changes,
                      const std::string& userKey, const std::string& linkPath,
                      const std::string& target) {
  Channel channel(name, false);
  if (!channel.ok()) return 2;
  // The key comes from the command line. Overriding HKEY_CURRENT_USER for this process makes the
  // keys created below land under it.
  UniqueHkey user;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, Widen(userKey).c_str(), 0, KEY_ALL_ACCESS, user.put()) !=
      0) {
    return 3;
  }
  ::RegOverridePredefKey(HKEY_CURRENT_USER, user.get());
  UniqueHkey proxy, command;
  // Both keys are created whatever the kind, so either write path has its handle.
  if (::RegCreateKeyExW(HKEY_CURRENT_USER, Widen(kProxyKey).c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                        nullptr, proxy.put(), nullptr) != 0 ||
      ::RegCreateKeyExW(HKEY_CURRENT_USER, Widen(kChromeCommandKey).c_str(), 0, nullptr, 0,
                        KEY_SET_VALUE, nullptr, command.put(), nullptr) != 0) {
    return 4;
  }
  // The fixed seed repeats the same pause sequence on every run. Each pause is 20 to 119 ms.
  std::mt19937 random(4242);
  std::uniform_int_distribution<DWORD> pause(0, 99);
  for (int i = 0; i < changes && i < kMaxChanges; ++i) {
    ::Sleep(20 + pause(random));
    // The link bytes are built before the stamp, so building them is not counted in the latency.
    const std::string link =
        kind != "shortcut"
            ? std::string()
            : LinkBytes(target, "http://change" + std::to_string(i) + ".example/", target);
    channel.shared->writtenUs[i] = NowUs();
    if (kind == "proxy" || kind == "launch") {
      // The proxy port 8000+i and the launch URL for change i make each value differ from the one
      // before. The byte size includes the terminating null.
      const std::wstring value = kind == "proxy" ? L"127.0.0.1:" + std::to_wstring(8000 + i)
                                                 : L"\"" + Widen(target) +
                                                       L"\" --single-argument http://change" +
                                                       std::to_wstring(i) + L".example/ %1";
      ::RegSetValueExW(kind == "proxy" ? proxy.get() : command.get(),
                       kind == "proxy" ? L"ProxyServer" : L"", 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    } else {
      // In the "shortcut" kind, Browser 0.lnk is overwritten with a link carrying change i's URL.
      WriteOver(linkPath, link);
    }
    ::WaitForSingleObject(channel.askedEvent.get(), kMissMs);
  }
  // Both keys are closed before the override is removed.
  proxy.reset();
  command.reset();
  ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  return 0;
}

}  // namespace quillfence::bench
