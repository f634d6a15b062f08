// Detection latency, from a change made by another process to the guard's alert on
// screen, with change notifications and with the 500 ms timer alone; and what the guard
// costs per second while nothing changes.
//
// The guard is Form1 in this process, on a registry sandbox that the writer (this program
// started again with --latency-writer) shares. The writer stamps the time and sets the
// start page (or changes another place: a Target); the guard stamps the time when its
// alert window is being shown, answers NO (which accepts the value, so the next change is
// a change again) and tells the writer, which waits a random while before the next change,
// so that changes fall anywhere between two ticks. Both stamps come from the one
// performance counter of the machine.
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "places/page_names.h"
#include "app/guard.h"
#include "bench.h"
#include "places/browser_profiles.h"
#include "engine/names.h"
#include "engine/options.h"
#include "engine/watched_place.h"
#include "settings/file_snapshot.h"
#include "settings/shell_link.h"
#include "support/sandbox.h"
#include "ui/alert_window.h"
#include "ui/main_window.h"
#include "win/paths.h"
#include "win/text.h"
#include "win/unique.h"

namespace quillfence::bench {
namespace {

constexpr int kMaxChanges = 2000;
constexpr DWORD kSpreadMs = 500;  // one tick period: the writer's pause is 20 ms + [0, this)
constexpr DWORD kMissMs = 5000;   // a change not shown by then counts as missed
constexpr DWORD kIdleMs = 10000;

struct Shared {
  int count;
  double writtenUs[kMaxChanges];
  double createdUs[kMaxChanges];  // the alert window being created: the change was seen
  double shownUs[kMaxChanges];
};

struct Channel {
  UniqueHandle mapping;
  Shared* shared = nullptr;
  UniqueHandle shownEvent;

  explicit Channel(const std::string& name, bool create) {
    std::wstring mapName = Widen("Local\\" + name + "_map");
    std::wstring eventName = Widen("Local\\" + name + "_shown");
    mapping.reset(create ? ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                sizeof(Shared), mapName.c_str())
                         : ::OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, mapName.c_str()));
    if (mapping) {
      shared = static_cast<Shared*>(::MapViewOfFile(mapping.get(), FILE_MAP_ALL_ACCESS, 0, 0, 0));
    }
    shownEvent.reset(create ? ::CreateEventW(nullptr, FALSE, FALSE, eventName.c_str())
                            : ::OpenEventW(EVENT_ALL_ACCESS, FALSE, eventName.c_str()));
  }
  ~Channel() {
    if (shared) ::UnmapViewOfFile(shared);
  }
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;
  bool ok() const { return shared && shownEvent.get(); }
};

// The guard's side of the hooks: the alert is being created, then shown.
Channel* guardChannel = nullptr;
int createdCount = 0;
int shownCount = 0;

bool IsAlert(HWND window) {
  wchar_t name[64] = {};
  ::GetClassNameW(window, name, static_cast<int>(std::size(name)));
  return Narrow(name) == AlertWindow::kClassName;
}

// One CBT hook, which Windows calls for windows being made and activated only: the alert
// being created, then shown (SW_SHOW activates it; the activation is asked for once the
// window is visible). A hook on every message sent (WH_CALLWNDPROCRET, as this bench had)
// costs Wine a round trip to its server per message, and building the alert sends some
// hundred of them: it doubled the time the alert took to build, which the figure is to
// measure, not the hook.
HWND shownAlert = nullptr;
LRESULT CALLBACK OnWindow(int code, WPARAM wParam, LPARAM lParam) {
  HWND window = reinterpret_cast<HWND>(wParam);
  if (guardChannel && code == HCBT_CREATEWND && IsAlert(window)) {
    double now = NowUs();
    if (createdCount < kMaxChanges) guardChannel->shared->createdUs[createdCount] = now;
    ++createdCount;
  } else if (guardChannel && code == HCBT_ACTIVATE && window != shownAlert && IsAlert(window) &&
             ::IsWindowVisible(window)) {
    double now = NowUs();
    shownAlert = window;
    if (shownCount < kMaxChanges) guardChannel->shared->shownUs[shownCount] = now;
    ++shownCount;
    HWND no = ::GetDlgItem(window, kAlertNo);
    ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(kAlertNo, BN_CLICKED),
                   reinterpret_cast<LPARAM>(no));
    ::SetEvent(guardChannel->shownEvent.get());
  }
  return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

// The i-th Chromium extension identifier of the bench: 32 letters from a to p.
std::string ExtensionId(int index) {
  std::string id(32, 'b');
  for (int digit = 0, rest = index; digit < 4; ++digit, rest /= 16) {
    id[31 - digit] = static_cast<char>('a' + rest % 16);
  }
  return id;
}

// A Secure Preferences holding the first `extensions` extensions of the bench.
std::string ExtensionEntries(int extensions) {
  std::string text = "{\"extensions\":{\"settings\":{";
  for (int i = 0; i < extensions; ++i) {
    const std::string id = ExtensionId(i);
    text += (i ? ",\"" : "\"") + id + "\":{\"location\":1,\"from_webstore\":false,\"path\":\"" +
            id + "\\\\1.0\",\"state\":1}";
  }
  return text + "}},\"protection\":{\"macs\":{}}}";
}

// The state of a file target after `changes` changes (0: the first state).
std::string FileText(Target target, int changes) {
  if (target == Target::kExtensionEntry) return ExtensionEntries(changes);
  const std::string home = changes == 0
                               ? "http://start.example/"
                               : "http://change" + std::to_string(changes - 1) + ".example/";
  if (target == Target::kUserJs) {
    return "// the user's own line\r\nuser_pref(\"browser.tabs.warnOnClose\", false);\r\n"
           "user_pref(\"browser.startup.homepage\", \"" +
           home + "\");\r\n";
  }
  return "{\"homepage\":\"" + home + "\",\"protection\":{\"macs\":{\"homepage\":\"00\"}}}";
}

// The browser program the shortcut target points at: a file of that name is enough for the
// guard to watch the shortcut.
std::string BenchBrowser() {
  return JoinPath(JoinPath(ProfileRoots::FromEnvironment().localAppData, "Bench Browser"),
                  "chrome.exe");
}

// The text of a registry target's i-th change, and where it goes below HKCU.
struct RegistryChange {
  std::string key;
  std::string value;
  std::string text;
};
constexpr char kChromeDoor[] = "SOFTWARE\\Google\\Chrome\\Extensions\\";
constexpr char kStoreUpdates[] = "https://clients2.example/service/update2/crx";
RegistryChange RegistryChangeOf(Target target, int i) {
  const std::string page = "http://change" + std::to_string(i) + ".example/";
  switch (target) {
    case Target::kExtensionDoor:
      return {kChromeDoor + ExtensionId(i), "update_url", kStoreUpdates};
    case Target::kExtensionDoorRewrite:
      return {kChromeDoor + ExtensionId(0), "update_url", page};
    case Target::kProxyServer:
      return {"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings", "ProxyServer",
              "127.0.0.1:" + std::to_string(8000 + i)};
    default:
      return {kIeMainKey, "Start Page", page};
  }
}

bool InRegistry(Target target) {
  return target == Target::kStartPage || target == Target::kExtensionDoor ||
         target == Target::kExtensionDoorRewrite || target == Target::kProxyServer;
}

std::int32_t SetRegistryText(const RegistryChange& change) {
  UniqueHkey key;
  LSTATUS status = ::RegCreateKeyExW(HKEY_CURRENT_USER, Widen(change.key).c_str(), 0, nullptr, 0,
                                     KEY_SET_VALUE, nullptr, key.put(), nullptr);
  if (status != ERROR_SUCCESS) return status;
  const std::wstring text = Widen(change.text);
  return ::RegSetValueExW(key.get(), Widen(change.value).c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

double Percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  // Nearest rank.
  std::size_t rank = static_cast<std::size_t>(std::ceil(p / 100.0 * samples.size()));
  return samples[std::min(samples.size(), std::max<std::size_t>(rank, 1)) - 1];
}

void PumpFor(DWORD ms) {
  DWORD start = ::GetTickCount();
  for (;;) {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    DWORD elapsed = ::GetTickCount() - start;
    if (elapsed >= ms) return;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, ms - elapsed, QS_ALLINPUT);
  }
}

struct Run {
  std::vector<double> detectedMs;
  std::vector<double> latenciesMs;
  int missed = 0;
  double idleCpuMsPerS = 0;
  double idleMainCpuMsPerS = 0;
  double idleChecksPerS = 0;
};

// Makes the first state of a target before the guard starts, and gives the file a
// writer changes: a Chrome profile's Secure Preferences (written through a temporary file
// and a rename, as Chrome writes it), a Firefox profile's user.js (written over in place),
// or a browser shortcut in Quick Launch (a folder the shell's menu builder leaves alone).
// Registry targets start from the empty sandbox (the door entry rewritten is made first).
std::string TargetFile(Target target) {
  if (target == Target::kExtensionDoorRewrite) {
    SetRegistryText({kChromeDoor + ExtensionId(0), "update_url", kStoreUpdates});
  }
  if (InRegistry(target)) return {};
  const ProfileRoots roots = ProfileRoots::FromEnvironment();
  std::string folder;
  std::vector<std::string> parts;
  if (target == Target::kShortcut) {
    folder = roots.appData;
    parts = {"Microsoft", "Internet Explorer", "Quick Launch"};
  } else if (target == Target::kUserJs) {
    folder = roots.appData;
    parts = {"Mozilla", "Firefox", "Profiles", "bench.default"};
  } else {
    folder = roots.localAppData;
    parts = {"Google", "Chrome", "User Data", "Default"};
  }
  for (const std::string& part : parts) {
    folder = JoinPath(folder, part);
    ::CreateDirectoryW(Widen(folder).c_str(), nullptr);
  }
  if (target == Target::kShortcut) {
    const std::string program = BenchBrowser();
    ::CreateDirectoryW(Widen(program.substr(0, program.find_last_of('\\'))).c_str(), nullptr);
    ReplaceFileBytes(program, "MZ");
    const std::string link = JoinPath(folder, "Bench Browser.lnk");
    ::DeleteFileW(Widen(link).c_str());
    MakeShellLink(link, program, "", program, "");
    return link;
  }
  if (target == Target::kUserJs) {
    ReplaceFileBytes(JoinPath(roots.appData, "Mozilla\\Firefox\\profiles.ini"),
                     "[Profile0]\r\nName=bench\r\nIsRelative=1\r\nPath=Profiles/bench.default\r\n");
  }
  const std::string file =
      JoinPath(folder, target == Target::kUserJs ? "user.js" : "Secure Preferences");
  ReplaceFileBytes(file, FileText(target, 0));
  return file;
}

// The guard left alone for kIdleMs after a second to settle: its CPU and its checks.
void MeasureIdle(Form1& form, Run& run) {
  PumpFor(1000);
  double cpu0 = ProcessCpuMs();
  double main0 = MainThreadCpuMs();
  std::uint64_t checks0 = form.protection().engine().checksRun();
  PumpFor(kIdleMs);
  double cpu1 = ProcessCpuMs();
  double main1 = MainThreadCpuMs();
  run.idleMainCpuMsPerS = main0 < 0 || main1 < 0 ? -1 : (main1 - main0) / (kIdleMs / 1000.0);
  run.idleCpuMsPerS = cpu0 < 0 || cpu1 < 0 ? -1 : (cpu1 - cpu0) / (kIdleMs / 1000.0);
  run.idleChecksPerS =
      static_cast<double>(form.protection().engine().checksRun() - checks0) / (kIdleMs / 1000.0);
}

// An idle guard with the change notifications, watching the Internet Explorer group alone
// (every other group switched off before it starts).
Run MeasureIeGroupOnly() {
  Run run;
  test::RegistrySandbox sandbox;
  test::SetRawValue(HKEY_CURRENT_USER, kIeMainKey, "Start Page", REG_SZ,
                    std::string("http://start.example/") + '\0');
  for (const GroupInfo& info : SwitchableGroups()) WriteWatchOption(info.option, false);
  Guard guard;
  Form1& form = guard.form();
  form.Load();
  if (!form.protection().changeWatchRunning()) std::printf("  WARNING: the watch did not start\n");
  MeasureIdle(form, run);
  return run;
}

// One guard, idle first, then changed `changes` times by the writer.
Run Measure(bool events, int changes, Target target = Target::kStartPage) {
  Run run;
  test::RegistrySandbox sandbox;
  test::SetRawValue(HKEY_CURRENT_USER, kIeMainKey, "Start Page", REG_SZ,
                    std::string("http://start.example/") + '\0');
  const std::string file = TargetFile(target);
  Guard guard;
  Form1& form = guard.form();
  form.Load();
  if (!events) form.protection().StopChangeWatch();
  if (events && !form.protection().changeWatchRunning())
    std::printf("  WARNING: the watch did not start\n");
  MeasureIdle(form, run);

  std::string name =
      "qf_latency_" + std::to_string(::GetCurrentProcessId()) + (events ? "_events" : "_timer");
  Channel channel(name, true);
  if (!channel.ok()) {
    std::printf("  WARNING: no shared memory; latency not measured\n");
    return run;
  }
  channel.shared->count = changes;
  guardChannel = &channel;
  shownCount = 0;
  createdCount = 0;
  shownAlert = nullptr;
  HHOOK hook = ::SetWindowsHookExW(WH_CBT, OnWindow, nullptr, ::GetCurrentThreadId());

  std::wstring command = Widen("\"" + ExeFolder() + "\\qf_bench.exe\" --latency-writer " + name +
                               " " + std::to_string(changes) + " \"" + sandbox.userKey() + "\" " +
                               std::to_string(static_cast<int>(target)) + " \"" + file + "\"");
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
    std::printf("  WARNING: the writer did not start (%lu)\n", ::GetLastError());
  } else {
    UniqueHandle thread(process.hThread), writer(process.hProcess);
    HANDLE waitFor = writer.get();
    for (;;) {
      DWORD woken = ::MsgWaitForMultipleObjects(1, &waitFor, FALSE, INFINITE, QS_ALLINPUT);
      if (woken == WAIT_OBJECT_0) break;
      PumpFor(0);
    }
  }
  PumpFor(200);
  ::UnhookWindowsHookEx(hook);
  guardChannel = nullptr;

  for (int i = 0; i < changes; ++i) {
    double written = channel.shared->writtenUs[i], shown = channel.shared->shownUs[i];
    if (written <= 0 || shown < written) {
      ++run.missed;
      continue;
    }
    run.latenciesMs.push_back((shown - written) / 1e3);
    double created = channel.shared->createdUs[i];
    if (created >= written) run.detectedMs.push_back((created - written) / 1e3);
  }
  if (shownCount != changes) {
    std::printf("  WARNING: %d alerts for %d changes\n", shownCount, changes);
  }
  return run;
}

void PrintRun(const char* label, const std::vector<double>& samples, int missed) {
  double max = samples.empty() ? 0 : *std::max_element(samples.begin(), samples.end());
  std::printf("  %-50s p50 %7.1f ms  p99 %7.1f ms  max %7.1f ms  (n=%zu, missed %d)\n", label,
              Percentile(samples, 50), Percentile(samples, 99), max, samples.size(), missed);
}

void PrintIdle(const char* label, const Run& run) {
  std::printf("  %-44s main thread %7.3f ms/s  process %6.1f ms/s  %5.2f checks/s\n", label,
              run.idleMainCpuMsPerS, run.idleCpuMsPerS, run.idleChecksPerS);
}

}  // namespace

// CPU time in milliseconds read from the kernel through the drive that maps the host's
// root: of the main thread, where every check runs (scheduler statistics, nanoseconds),
// and of the whole process (all threads, in 10 ms clock ticks). Wine's own process times
// move in steps too coarse for an idle guard. Negative when they cannot be read.
double MainThreadCpuMs() {
  double ns = -1;
  if (FILE* file = std::fopen("Z:\\proc\\self\\schedstat", "r")) {
    unsigned long long runNs = 0;
    if (std::fscanf(file, "%llu", &runNs) == 1) ns = static_cast<double>(runNs);
    std::fclose(file);
  }
  return ns < 0 ? -1 : ns / 1e6;
}

double ProcessCpuMs() {
  double ms = -1;
  if (FILE* file = std::fopen("Z:\\proc\\self\\stat", "r")) {
    char line[1024] = {};
    if (std::fgets(line, sizeof line, file)) {
      // Fields after the command name in parentheses: state is field 3, utime 14, stime 15.
      const char* rest = std::strrchr(line, ')');
      unsigned long long user = 0, system = 0;
      if (rest && std::sscanf(rest + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu",
                              &user, &system) == 2) {
        ms = static_cast<double>(user + system) * 10.0;
      }
    }
    std::fclose(file);
  }
  return ms;
}

namespace {

// The process's first windows set up more than later ones do; no measured guard is to pay
// for that.
void WarmUp() {
  static bool warm = false;
  if (warm) return;
  warm = true;
  test::RegistrySandbox sandbox;
  Guard guard;
  guard.form().Load();
  PumpFor(3000);
}

}  // namespace

void RunLatencyBench(int changes) {
  changes = std::clamp(changes, 1, kMaxChanges);
  PrintHeading(
      "4. Detection latency: another process sets the start page, the guard shows its "
      "alert (" +
      std::to_string(changes) + " changes per path)");
  WarmUp();
  Run events = Measure(true, changes);
  Run ieOnly = MeasureIeGroupOnly();
  Run timer = Measure(false, changes);
  Run userJs = Measure(true, changes, Target::kUserJs);
  Run secure = Measure(true, changes, Target::kSecurePreferences);
  std::printf("  from the change to the alert on screen:\n");
  PrintRun("change notifications + timer", events.latenciesMs, events.missed);
  PrintRun("timer only (500 ms)", timer.latenciesMs, timer.missed);
  PrintRun("Firefox user.js (folder notifications + timer)", userJs.latenciesMs, userJs.missed);
  PrintRun("Chrome Secure Preferences (the same)", secure.latenciesMs, secure.missed);
  std::printf("  from the change to the alert being created (the change seen):\n");
  PrintRun("change notifications + timer", events.detectedMs, events.missed);
  PrintRun("timer only (500 ms)", timer.detectedMs, timer.missed);
  PrintHeading(
      "5. Idle cost with nothing changing: CPU per second of the guard's main thread "
      "and of its whole process (" +
      std::to_string(kIdleMs / 1000) +
      " s; the registry server's share not included; -1: not readable)");
  PrintIdle("change notifications + timer", events);
  PrintIdle("change notifications + timer, IE group only", ieOnly);
  PrintIdle("timer only (500 ms)", timer);
  std::printf("  main thread, every group / IE group only: %s\n",
              Ratio(events.idleMainCpuMsPerS, ieOnly.idleMainCpuMsPerS).c_str());
  std::fflush(stdout);
}

void RunLatencyPaths(const std::string& heading, const std::vector<LatencyPath>& paths,
                     int changes) {
  changes = std::clamp(changes, 1, kMaxChanges);
  PrintHeading(heading + ": from a change made by another process to the alert on screen (" +
               std::to_string(changes) + " changes per path, change notifications + timer)");
  WarmUp();
  for (const LatencyPath& path : paths) {
    const Run run = Measure(true, changes, path.target);
    PrintRun(path.label, run.latenciesMs, run.missed);
  }
  std::fflush(stdout);
}

int LatencyWriterMain(const std::string& name, int changes, const std::string& userKey,
                      int targetNumber, const std::string& file) {
  Channel channel(name, false);
  if (!channel.ok()) return 2;
  const auto target = static_cast<Target>(targetNumber);
  // A registry target is changed in the guard's sandbox.
  UniqueHkey user;
  if (InRegistry(target)) {
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, Widen(userKey).c_str(), 0, KEY_ALL_ACCESS, user.put()) !=
        0) {
      return 3;
    }
    ::RegOverridePredefKey(HKEY_CURRENT_USER, user.get());
  }
  std::mt19937 random(12345);
  std::uniform_int_distribution<DWORD> pause(0, kSpreadMs - 1);
  const std::string program = target == Target::kShortcut ? BenchBrowser() : std::string();
  std::int32_t status = 0;
  for (int i = 0; i < changes && i < kMaxChanges && status == 0; ++i) {
    ::Sleep(20 + pause(random));
    const std::string text =
        InRegistry(target) ? std::string()
        : target == Target::kShortcut
            ? LinkBytes(program, "http://change" + std::to_string(i) + ".example/", program)
            : FileText(target, i + 1);
    channel.shared->writtenUs[i] = NowUs();
    switch (target) {
      case Target::kSecurePreferences:
      case Target::kExtensionEntry:
        status = static_cast<std::int32_t>(ReplaceFileBytes(file, text));
        break;
      case Target::kUserJs:
        status = WriteOver(file, text);
        break;
      case Target::kShortcut:
        status = text.empty() ? 1 : WriteOver(file, text);
        break;
      default:
        status = SetRegistryText(RegistryChangeOf(target, i));
    }
    ::WaitForSingleObject(channel.shownEvent.get(), kMissMs);
  }
  if (user) ::RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  return status == 0 ? 0 : 4;
}

}  // namespace quillfence::bench
