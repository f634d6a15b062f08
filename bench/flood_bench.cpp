// What another program of the user's can make the guard spend by writing around a hijack
// in the browsers' profiles, and how soon the hijack is asked about all the same:
//   1. Firefox's profiles.ini listing 2,000 profiles, or one folder in 2,000 and in 5,000
//      sections; the hijack: the default profile's home page in its prefs.js;
//   2. search.json.mozlz4 swapped every second between two files of about 66 KB that
//      decode to 16 MiB of "{}" and "[]" in the engines; the hijack: the home page in the
//      same profile's prefs.js, 15 s in;
//   3. forty Chrome profiles whose Preferences are hard links to one file of 15.5 MB; the
//      hijack: the home page in the Default profile's own Preferences; then the forty
//      profiles deleted.
// For each: the guard's CPU over 30 s (all its threads, as the system counts them; the
// wineserver's share not included), its peak working set and private bytes, the longest time its
// window did not answer, and the time from the hijack to its alert being made (answered NO at
// once).
//
// The guard is Form1 in this process, on a registry sandbox, with the profiles written
// where it looks for them: the prefix's own application data. Run it in a throw-away
// prefix (scripts/bench.sh --floods).
#include <windows.h>

#include <psapi.h>

#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/guard.h"
#include "bench.h"
#include "places/browser_profiles.h"
#include "places/mozlz4.h"
#include "settings/file_snapshot.h"
#include "support/sandbox.h"
#include "ui/alert_window.h"
#include "ui/main_window.h"
#include "win/text.h"
#include "win/unique.h"

namespace quillfence::bench {
namespace {

constexpr DWORD kWindowMs = 30000;
constexpr DWORD kQuestionWaitMs = 60000;

double alertMadeUs = 0;

// The alert being made is the question asked; it is answered NO once shown.
LRESULT CALLBACK OnAlert(int code, WPARAM wParam, LPARAM lParam) {
  HWND window = reinterpret_cast<HWND>(wParam);
  wchar_t name[64] = {};
  if (code == HCBT_CREATEWND || code == HCBT_ACTIVATE) {
    ::GetClassNameW(window, name, static_cast<int>(std::size(name)));
  }
  if (Narrow(name) == AlertWindow::kClassName) {
    if (code == HCBT_CREATEWND && alertMadeUs == 0) alertMadeUs = NowUs();
    if (code == HCBT_ACTIVATE) {
      ::PostMessageW(window, WM_COMMAND, MAKEWPARAM(kAlertNo, BN_CLICKED),
                     reinterpret_cast<LPARAM>(::GetDlgItem(window, kAlertNo)));
    }
  }
  return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

// Runs the window's messages for ms, or until done says so; the longest one message took
// (the window did not answer meanwhile) goes into longestMs.
void Pump(DWORD ms, double& longestMs, const std::function<bool()>& done = {}) {
  const double start = NowUs();
  for (;;) {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      const double before = NowUs();
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
      longestMs = std::max(longestMs, (NowUs() - before) / 1e3);
    }
    const double elapsed = (NowUs() - start) / 1e3;
    if (elapsed >= ms || (done && done())) return;
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min(50.0, ms - elapsed)),
                                QS_ALLINPUT);
  }
}

// The CPU time of this process, all its threads, in ms. (Its /proc/self is the
// wineserver's under Wine, which opens files for its processes.)
double GuardCpuMs() {
  FILETIME created, ended, kernel, user;
  if (!::GetProcessTimes(::GetCurrentProcess(), &created, &ended, &kernel, &user)) return -1;
  auto ms = [](const FILETIME& time) {
    return static_cast<double>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                               time.dwLowDateTime) /
           1e4;
  };
  return ms(kernel) + ms(user);
}

struct Memory {
  double peakMb = 0;     // peak working set
  double privateMb = 0;  // private bytes now
};
Memory MemoryNow() {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  ::GetProcessMemoryInfo(::GetCurrentProcess(),
                         reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
  return {counters.PeakWorkingSetSize / 1048576.0, counters.PagefileUsage / 1048576.0};
}

std::string GroupedText(int number) {
  std::string digits = std::to_string(number);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW data{};
  HANDLE find = ::FindFirstFileW((path + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring full = path + L"\\" + name;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(full);
      } else {
        ::SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(full.c_str());
      }
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
  }
  ::RemoveDirectoryW(path.c_str());
}
void RemoveTree(const std::string& path) {
  RemoveTree(Widen(path));
}

void MakeFolders(const std::string& path) {
  for (std::size_t slash = path.find('\\', 3);; slash = path.find('\\', slash + 1)) {
    ::CreateDirectoryW(Widen(path.substr(0, slash)).c_str(), nullptr);
    if (slash == std::string::npos) return;
  }
}

// The part of the kept state the engine reports, where the build has it.
template <typename E>
std::string KeptOf(const E& engine) {
  if constexpr (requires { engine.keptBytes(); }) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f KB", engine.keptBytes() / 1024.0);
    return text;
  } else {
    return "n/a";
  }
}

struct Figures {
  double cpuMs = 0;
  double checks = 0;
  double longestMs = 0;
  double questionMs = -1;  // -1: not asked in time
  Memory memory;
  std::string kept;
  Memory afterDelete;
  std::string keptAfterDelete;
};

// One guard started on what `prepare` wrote; `during` runs once a second of the 30 s
// (with the second's number); the hijack is written at `hijackAt` seconds.
Figures Measure(const std::function<void()>& prepare, const std::function<void(int)>& during,
                int hijackAt, const std::function<void()>& hijack,
                const std::function<void()>& after = {}) {
  Figures figures;
  test::RegistrySandbox sandbox;
  prepare();
  Guard guard;
  Form1& form = guard.form();
  form.Load();
  double ignored = 0;
  Pump(3000, ignored);
  alertMadeUs = 0;
  HHOOK hook = ::SetWindowsHookExW(WH_CBT, OnAlert, nullptr, ::GetCurrentThreadId());
  const double cpu0 = GuardCpuMs();
  const std::uint64_t checks0 = form.protection().engine().checksRun();
  double hijackUs = 0;
  for (int second = 0; second < static_cast<int>(kWindowMs / 1000); ++second) {
    if (during) during(second);
    if (second == hijackAt) {
      hijack();
      hijackUs = NowUs();
    }
    Pump(1000, figures.longestMs);
  }
  const double cpu1 = GuardCpuMs();
  figures.checks = static_cast<double>(form.protection().engine().checksRun() - checks0);
  figures.cpuMs = cpu0 < 0 || cpu1 < 0 ? -1 : cpu1 - cpu0;
  const double waited = (NowUs() - hijackUs) / 1e3;
  if (alertMadeUs == 0 && hijackUs > 0 && waited < kQuestionWaitMs) {
    Pump(static_cast<DWORD>(kQuestionWaitMs - waited), ignored, [] { return alertMadeUs != 0; });
  }
  if (alertMadeUs > 0 && hijackUs > 0) figures.questionMs = (alertMadeUs - hijackUs) / 1e3;
  figures.memory = MemoryNow();
  figures.kept = KeptOf(form.protection().engine());
  if (after) {
    after();
    Pump(5000, ignored);
    figures.afterDelete = MemoryNow();
    figures.keptAfterDelete = KeptOf(form.protection().engine());
  }
  ::UnhookWindowsHookEx(hook);
  return figures;
}

void Print(const std::string& label, const Figures& figures) {
  char question[32];
  if (figures.questionMs < 0) {
    std::snprintf(question, sizeof question, "not in %lu s", kQuestionWaitMs / 1000);
  } else {
    std::snprintf(question, sizeof question, "%.0f ms", figures.questionMs);
  }
  std::printf(
      "  %-44s CPU %6.0f ms / 30 s (%4.1f %%, %3.0f checks)  peak %6.0f MB  private %6.0f MB  "
      "window still %6.0f ms  hijack to question %s  kept %s\n",
      label.c_str(), figures.cpuMs, figures.cpuMs / 300.0, figures.checks, figures.memory.peakMb,
      figures.memory.privateMb, figures.longestMs, question, figures.kept.c_str());
  if (!figures.keptAfterDelete.empty()) {
    std::printf("  %-44s private %6.0f MB  kept %s\n", "  ... after the profiles were deleted",
                figures.afterDelete.privateMb, figures.keptAfterDelete.c_str());
  }
  std::fflush(stdout);
}

constexpr char kPrefs[] =
    "user_pref(\"browser.startup.homepage\", \"http://home.example/\");\n"
    "user_pref(\"browser.startup.page\", 1);\n";
constexpr char kHijackedPrefs[] =
    "user_pref(\"browser.startup.homepage\", \"http://hijack.example/\");\n"
    "user_pref(\"browser.startup.page\", 1);\n";

// The Firefox folder with the real profile "Profiles\real" and its prefs.js.
std::string FirefoxFolder() {
  return JoinPath(ProfileRoots::FromEnvironment().appData, "Mozilla\\Firefox");
}
std::string RealProfile() {
  return FirefoxFolder() + "\\Profiles\\real";
}

void WriteRealProfile(const std::string& moreSections) {
  RemoveTree(FirefoxFolder());
  MakeFolders(RealProfile());
  ReplaceFileBytes(RealProfile() + "\\prefs.js", kPrefs);
  ReplaceFileBytes(FirefoxFolder() + "\\profiles.ini",
                   "[Install308046B0AF4A39CB]\nDefault=Profiles/real\n"
                   "[Profile0]\nName=real\nPath=Profiles/real\nDefault=1\n" +
                       moreSections);
}

// Sections naming the real profile again, each a text of its own: the letters of
// "Profiles\real" in one of 4,096 mixes of capitals (the file system does not tell them
// apart), with or without a separator at the end.
std::string SameFolder(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    std::string path = "Profiles\\real";
    for (std::size_t at = 0, bit = 0; at < path.size(); ++at) {
      if (path[at] == '\\') continue;
      if ((i >> bit++) & 1) path[at] = static_cast<char>(path[at] ^ 0x20);
    }
    if (i & 4096) path += '\\';
    text += "[Profile" + std::to_string(i + 1) + "]\nPath=" + path + "\n";
  }
  return text;
}

void HijackRealProfile() {
  WriteOver(RealProfile() + "\\prefs.js", kHijackedPrefs);
}

void FirefoxFloods() {
  PrintHeading("Floods 1. Firefox's profiles.ini: the default profile's home page changed 15 s in");
  Print("2,000 distinct profiles",
        Measure(
            [] {
              std::string sections;
              for (int i = 1; i <= 2000; ++i) {
                sections += "[Profile" + std::to_string(i) + "]\nPath=Profiles/p" +
                            std::to_string(i) + "\n";
              }
              WriteRealProfile(sections);
              for (int i = 1; i <= 2000; ++i) {
                MakeFolders(FirefoxFolder() + "\\Profiles\\p" + std::to_string(i));
              }
            },
            {}, 15, HijackRealProfile));
  for (int count : {2000, 5000}) {
    Print(GroupedText(count) + " sections naming the default's folder",
          Measure([count] { WriteRealProfile(SameFolder(count)); }, {}, 15, HijackRealProfile));
  }
  RemoveTree(FirefoxFolder());
}

std::string Bomb(const char* element) {
  std::string text = "{\"metaData\":{\"defaultEngineId\":\"evil-id\"},\"engines\":[";
  const std::size_t bytes = 16u << 20;
  while (text.size() + 8 < bytes) (text += element) += ',';
  text += std::string(element) + "]}";
  return EncodeMozLz4(text);
}

void SearchBombs() {
  PrintHeading(
      "Floods 2. search.json.mozlz4 swapped every second between two bombs (16 MiB of {} and "
      "[]); the home page changed 15 s in");
  const std::string bombs[] = {Bomb("{}"), Bomb("[]")};
  std::printf("  (each bomb %zu bytes)\n", bombs[0].size());
  const std::string file = RealProfile() + "\\search.json.mozlz4";
  Print("two bombs swapped every second",
        Measure(
            [&] {
              WriteRealProfile("");
              ReplaceFileBytes(file, EncodeMozLz4("{\"engines\":[],\"metaData\":{}}"));
            },
            [&](int second) { ReplaceFileBytes(file, bombs[second % 2]); }, 15, HijackRealProfile));
  RemoveTree(FirefoxFolder());
}

void SharedPreferences() {
  PrintHeading(
      "Floods 3. Forty Chrome profiles whose Preferences are hard links to one 15.5 MB file; "
      "the Default profile's home page changed 15 s in; then the forty deleted");
  const std::string userData =
      JoinPath(ProfileRoots::FromEnvironment().localAppData, "Google\\Chrome\\User Data");
  const std::string shared = userData + "\\shared Preferences";
  auto preferences = [](const std::string& home) {
    return "{\"homepage\":\"" + home + "\",\"session\":{\"restore_on_startup\":1}}";
  };
  Print("forty profiles, one file",
        Measure(
            [&] {
              RemoveTree(userData);
              MakeFolders(userData + "\\Default");
              ReplaceFileBytes(userData + "\\Default\\Preferences",
                               preferences("http://home.example/"));
              // A profile's shape, grown where the guard does not look: the sites' settings.
              std::string big =
                  "{\"profile\":{\"content_settings\":{\"exceptions\":{"
                  "\"site_engagement\":{";
              for (int i = 0; big.size() < 15500000; ++i) {
                big += (i ? ",\"https://site" : "\"https://site") + std::to_string(i) +
                       ".example:443,*\":{\"last_modified\":\"13300000000000000\",\"setting\":"
                       "{\"lastEngagementTime\":13300000000000000.0,\"rawScore\":4.5}}";
              }
              big += "}}}},\"homepage\":\"http://shared.example/\"}";
              ReplaceFileBytes(shared, big);
              for (int i = 1; i <= 40; ++i) {
                const std::string profile = userData + "\\Profile " + std::to_string(i);
                MakeFolders(profile);
                ::CreateHardLinkW(Widen(profile + "\\Preferences").c_str(), Widen(shared).c_str(),
                                  nullptr);
              }
            },
            {}, 15,
            [&] {
              WriteOver(userData + "\\Default\\Preferences", preferences("http://hijack.example/"));
            },
            [&] {
              for (int i = 1; i <= 40; ++i) RemoveTree(userData + "\\Profile " + std::to_string(i));
              ::DeleteFileW(Widen(shared).c_str());
            }));
  RemoveTree(userData);
}

}  // namespace

void RunFloodBench(int which) {
  std::printf("Quillfence under floods (figures only; nothing here passes or fails)\n");
  if (which == 0 || which == 1) FirefoxFloods();
  if (which == 0 || which == 2) SearchBombs();
  if (which == 0 || which == 3) SharedPreferences();
}

}  // namespace quillfence::bench
