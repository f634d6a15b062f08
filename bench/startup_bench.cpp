// Start-up: Form1's Load (which ends by enabling Timer1) timed in this process, and the
// real guard launched with -NOSPLASH and timed until its start-up has ended with Timer1
// enabled, with its private bytes once it is up.
#include <windows.h>
// psapi.h needs the Windows types first.
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <memory>

#include "places/page_names.h"
#include "bench.h"
#include "app/guard.h"
#include "win/paths.h"
#include "cipher/key_container.h"
#include "engine/names.h"
#include "support/sandbox.h"
#include "ui/main_window.h"
#include "win/unique.h"

namespace quillfence::bench {
namespace {

constexpr int kRepeats = 5;
constexpr int kProcessRepeats = 3;
constexpr int kStoredBhos = 100;
constexpr char kEmptyWindowClass[] = "QuillfenceBenchEmpty";

std::string BhoName(int i) {
  char clsid[64];
  std::snprintf(clsid, sizeof clsid, "{%08X-0000-4000-8000-00000000BE0C}", i);
  return clsid;
}

void AddBhos(int count) {
  for (int i = 0; i < count; ++i) {
    test::CreateKey(HKEY_LOCAL_MACHINE, std::string(kBhoKey) + "\\" + BhoName(i));
  }
}

void RemoveBhos(int count) {
  for (int i = 0; i < count; ++i) {
    ::RegDeleteKeyA(HKEY_LOCAL_MACHINE, (std::string(kBhoKey) + "\\" + BhoName(i)).c_str());
  }
}

// Form1 created hidden, then its Load timed; returns milliseconds.
double TimedLoad(std::size_t* entries = nullptr) {
  Guard guard;
  Form1& form = guard.form();
  double start = NowUs();
  form.Load();
  double elapsed = (NowUs() - start) / 1e3;
  if (!form.protection().timerEnabled()) std::printf("  WARNING: Timer1 not enabled after Load\n");
  if (entries) {
    *entries = 0;
    for (DatabaseKind kind :
         {DatabaseKind::kDefault, DatabaseKind::kSearch, DatabaseKind::kHome, DatabaseKind::kBho}) {
      *entries += form.protection().engine().databases().EntryCount(kind);
    }
  }
  return elapsed;
}

struct FindData {
  DWORD processId;
  const char* className;
  HWND found;
};

BOOL CALLBACK FindVisible(HWND window, LPARAM lParam) {
  auto* data = reinterpret_cast<FindData*>(lParam);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  char name[64] = {};
  ::GetClassNameA(window, name, sizeof name);
  if (owner == data->processId && ::IsWindowVisible(window) &&
      std::strcmp(name, data->className) == 0) {
    data->found = window;
    return FALSE;
  }
  return TRUE;
}

struct LaunchResult {
  bool ok = false;
  double visibleMs = 0;  // until the window is visible
  double ms = 0;         // until its thread answers from the message loop: Load has returned
  double privateKb = 0;
  double workingSetKb = 0;
  double unixPrivateKb = -1;
};

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Wine fills PrivateUsage with the process's swap use, so the memory the process holds
// for itself is also read on the Linux side: Private_Clean + Private_Dirty of the Unix
// process whose command line names the exe and arguments (through Wine's Z: drive).
double UnixPrivateKb(const std::string& exe, const std::string& arguments) {
  WIN32_FIND_DATAA data;
  UniqueFind find(::FindFirstFileA("Z:\\proc\\*", &data));
  if (!find) return -1;
  double result = -1;
  do {
    std::string name = data.cFileName;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string folder = "Z:\\proc\\" + name + "\\";
    std::string commandLine = ReadWhole(folder + "cmdline");
    if (commandLine.find(exe) == std::string::npos ||
        commandLine.find(arguments) == std::string::npos) {
      continue;
    }
    std::istringstream rollup(ReadWhole(folder + "smaps_rollup"));
    std::string line;
    double kb = 0;
    while (std::getline(rollup, line)) {
      if (line.rfind("Private_Clean:", 0) == 0 || line.rfind("Private_Dirty:", 0) == 0) {
        kb += std::atof(line.c_str() + line.find(':') + 1);
      }
    }
    result = kb;
    break;
  } while (::FindNextFileA(find.get(), &data));
  return result;
}

// Starts exe with arguments and polls for a visible top-level window of the class.
LaunchResult Launch(const std::string& exe, const std::string& arguments, const char* className) {
  LaunchResult result;
  std::string commandLine = "\"" + exe + "\" " + arguments;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  double start = NowUs();
  if (!::CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        ExeFolder().c_str(), &startup, &info)) {
    std::printf("  could not start %s (error %lu)\n", exe.c_str(), ::GetLastError());
    return result;
  }
  UniqueHandle process(info.hProcess), thread(info.hThread);
  FindData data{info.dwProcessId, className, nullptr};
  while (NowUs() - start < 60e6) {
    ::EnumWindows(FindVisible, reinterpret_cast<LPARAM>(&data));
    if (data.found) break;
    if (::WaitForSingleObject(info.hProcess, 1) == WAIT_OBJECT_0) break;
  }
  result.visibleMs = (NowUs() - start) / 1e3;
  result.ok = data.found != nullptr;
  if (result.ok) {
    // With a stored record the window is shown part-way through the start-up check, which
    // then lists the BHOs before Load enables Timer1 and returns; a first run shows it
    // after. A sent message is answered only once the thread pumps messages again, which
    // after the window is shown is the message loop that follows Load. Both runs are
    // timed to that point: Timer1 enabled.
    DWORD_PTR reply = 0;
    ::SendMessageTimeoutA(data.found, WM_NULL, 0, 0, SMTO_NORMAL, 60000, &reply);
    result.ms = (NowUs() - start) / 1e3;
  } else {
    result.ms = result.visibleMs;
  }
  if (result.ok) {
    // Let the first timer ticks run before the memory is read.
    ::Sleep(1500);
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof counters;
    if (::GetProcessMemoryInfo(info.hProcess, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                               sizeof counters)) {
      result.privateKb = static_cast<double>(counters.PrivateUsage) / 1024;
      result.workingSetKb = static_cast<double>(counters.WorkingSetSize) / 1024;
    }
    result.unixPrivateKb = UnixPrivateKb(exe, arguments);
  } else {
    std::printf("  no visible %s window from %s\n", className, exe.c_str());
  }
  ::TerminateProcess(info.hProcess, 0);
  ::WaitForSingleObject(info.hProcess, 10000);
  return result;
}

// Forgets the stored record and the key container, as on a machine that never ran it.
void ForgetEverything() {
  ::RegDeleteTreeA(HKEY_CURRENT_USER, "SOFTWARE\\Quillfence");
  ::RegDeleteKeyA(HKEY_CURRENT_USER, "SOFTWARE\\Quillfence");
  HCRYPTPROV provider = 0;
  ::CryptAcquireContextA(&provider, kKeyContainerName, "Microsoft Base Cryptographic Provider v1.0",
                         PROV_RSA_FULL, CRYPT_DELETEKEYSET);
}

void PrintLaunches(const std::string& label, const std::vector<LaunchResult>& launches) {
  std::vector<double> ms, visibleMs, privateKb, workingKb, unixKb;
  for (const LaunchResult& launch : launches) {
    if (!launch.ok) continue;
    ms.push_back(launch.ms);
    visibleMs.push_back(launch.visibleMs);
    privateKb.push_back(launch.privateKb);
    workingKb.push_back(launch.workingSetKb);
    if (launch.unixPrivateKb >= 0) unixKb.push_back(launch.unixPrivateKb);
  }
  Stats memory = Summarise(privateKb);
  char note[160];
  std::snprintf(
      note, sizeof note, "PrivateUsage %.0f KB, working set %.0f KB, Linux private %s",
      memory.median, Summarise(workingKb).median,
      unixKb.empty()
          ? "n/a"
          : (std::to_string(static_cast<long>(Summarise(unixKb).median)) + " KB").c_str());
  PrintRow(label, Summarise(ms), "ms", note);
  PrintRow("  of which until the window was visible", Summarise(visibleMs), "ms");
}

}  // namespace

int EmptyWindowMain() {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = ::DefWindowProcA;
  windowClass.hInstance = ::GetModuleHandleA(nullptr);
  windowClass.lpszClassName = kEmptyWindowClass;
  ::RegisterClassA(&windowClass);
  HWND window = ::CreateWindowExA(0, kEmptyWindowClass, "empty", WS_OVERLAPPEDWINDOW, 0, 0, 300,
                                  200, nullptr, nullptr, windowClass.hInstance, nullptr);
  ::ShowWindow(window, SW_SHOW);
  MSG msg;
  while (::GetMessageA(&msg, nullptr, 0, 0) > 0) ::DispatchMessageA(&msg);
  return 0;
}

void RunStartupInProcess() {
  PrintHeading(
      "3a. Start-up in this process: Form1 created hidden, Load() timed (tray record, options,\n"
      "    start-up check with the shipped databases beside the exe, ends with Timer1 enabled);\n"
      "    each run in a fresh sandboxed registry; milliseconds");
  std::vector<double> firstRun, firstRunBhos, stored;
  std::size_t entries = 0;
  for (int i = 0; i < kRepeats; ++i) {
    {
      test::RegistrySandbox sandbox;
      firstRun.push_back(TimedLoad(&entries));
    }
    {
      test::RegistrySandbox sandbox;
      AddBhos(kStoredBhos);
      firstRunBhos.push_back(TimedLoad());
      stored.push_back(TimedLoad());
    }
  }
  std::printf("  (shipped databases: %zu entries in all)\n", entries);
  PrintRow("first run (no record, new key container)", Summarise(firstRun), "ms");
  PrintRow("first run, 100 BHOs present (record saved)", Summarise(firstRunBhos), "ms");
  PrintRow("stored record of 100 BHOs (100 keys present)", Summarise(stored), "ms");
}

void RunStartupProcess() {
  PrintHeading(
      "3b/4. quillfence.exe -NOSPLASH started from here: CreateProcess until its main window\n"
      "      is visible and its start-up has ended with Timer1 enabled (the window answers a\n"
      "      sent message; includes Wine's process start); memory read 1.5 s later; milliseconds");
  std::string folder = ExeFolder();
  std::string guard = folder + "\\quillfence.exe";
  char self[MAX_PATH];
  DWORD length = ::GetModuleFileNameA(nullptr, self, MAX_PATH);

  std::vector<LaunchResult> empty, firstRun, stored;
  for (int i = 0; i < kProcessRepeats; ++i) {
    empty.push_back(Launch(std::string(self, length), "--empty-window", kEmptyWindowClass));
  }
  for (int i = 0; i < kProcessRepeats; ++i) {
    ForgetEverything();
    firstRun.push_back(Launch(guard, "-NOSPLASH", Form1::kClassName));
  }
  AddBhos(kStoredBhos);
  ForgetEverything();
  // The first start stores the record with the 100 BHOs; the timed ones compare with it.
  Launch(guard, "-NOSPLASH", Form1::kClassName);
  for (int i = 0; i < kProcessRepeats; ++i) {
    stored.push_back(Launch(guard, "-NOSPLASH", Form1::kClassName));
  }
  RemoveBhos(kStoredBhos);
  ForgetEverything();

  PrintLaunches("floor: bare window process (this exe)", empty);
  PrintLaunches("guard, first run", firstRun);
  PrintLaunches("guard, stored record of 100 BHOs", stored);
}

}  // namespace quillfence::bench
