// A flood of root certificates answered YES: from the certificates added by another
// program to the last of them removed, how the main window answers a sent message
// meanwhile, the process's CPU time, and its memory before the flood, at its height and
// after.
//
// The guard is Form1 in this process on a registry sandbox, with the program's table; its
// questions are answered YES at once (no alert is shown). A second thread sends the window
// a message every 50 ms and times the answer; one not answered within 10 s counts as timed
// out. A removal still running at the deadline is reported as far as it got, and the
// program ends there.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "bench.h"
#include "build_settings.h"
#include "engine/engine.h"
#include "places/watched_places.h"
#include "support/root_certificates.h"
#include "support/sandbox.h"
#include "support/ui_driver.h"
#include "ui/main_window.h"
#include "win/paths.h"
#include "win/unique.h"

namespace quillfence::bench {
namespace {

constexpr DWORD kAnswerTimeoutMs = 10000;
constexpr DWORD kPingEveryMs = 50;
constexpr DWORD kSettleMs = 3000;

struct BenchCipher {
  clsCryptAPI2 cipher;
};

// Form1 whose questions are answered YES at once; it counts the questions and stamps the
// log lines of removals.
class YesForm : private BenchCipher, public Form1 {
 public:
  explicit YesForm(const std::vector<WatchedPlace>& table)
      : Form1([this, &table](EngineHost& host) {
          return std::make_unique<Engine>(host, cipher, build::kDatabasePassword, ExeFolder(),
                                          table);
        }) {}
  bool Ask(const Question&) override {
    ++asked;
    lastAskedUs = NowUs();
    return true;
  }
  void AddLogLine(const std::string& message) override {
    Form1::AddLogLine(message);
    if (message.find("action: remove") != std::string::npos) {
      ++removals;
      lastRemovalUs = NowUs();
    }
  }
  std::atomic<int> asked{0};
  std::atomic<int> removals{0};
  std::atomic<double> lastAskedUs{0};
  std::atomic<double> lastRemovalUs{0};
};

// What the kernel counts for a Unix process of this Wine prefix, read through the drive
// that maps the host's root: its memory in MB and its CPU time in seconds. Wine's own
// counters do not tell what the process holds, and the prefix's wineserver does the
// registry's work for it, so the server's CPU time is read as well. (Z:\proc\self is
// the server's own entry: the server resolves the path.)
struct Usage {
  double residentMb = -1;
  double privateMb = -1;
  double cpuS = -1;
};

std::string ReadWhole(const std::string& path) {
  std::string text;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    std::fclose(file);
  }
  return text;
}

double Field(const std::string& text, const char* name) {
  double kb = -1;
  for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    if (at != 0 && text[at - 1] != '\n') continue;
    kb = (kb < 0 ? 0 : kb) + std::atof(text.c_str() + at + std::strlen(name));
  }
  return kb;
}

// The Unix process of this prefix whose command line holds `name`; empty when none.
std::string UnixFolder(const std::string& name) {
  char prefix[1024] = {};
  if (!::GetEnvironmentVariableA("WINEPREFIX", prefix, sizeof prefix)) return {};
  const std::string ours = std::string("WINEPREFIX=") + prefix + '\0';
  WIN32_FIND_DATAA data;
  UniqueFind find(::FindFirstFileA("Z:\\proc\\*", &data));
  if (!find) return {};
  do {
    const std::string pid = data.cFileName;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string folder = "Z:\\proc\\" + pid + "\\";
    if (ReadWhole(folder + "cmdline").find(name) == std::string::npos) continue;
    if (ReadWhole(folder + "environ").find(ours) == std::string::npos) continue;
    return folder;
  } while (::FindNextFileA(find.get(), &data));
  return {};
}

Usage ReadUsage(const std::string& folder) {
  Usage usage;
  if (folder.empty()) return usage;
  const double resident = Field(ReadWhole(folder + "status"), "VmRSS:");
  const std::string rollup = ReadWhole(folder + "smaps_rollup");
  const double clean = Field(rollup, "Private_Clean:");
  const double dirty = Field(rollup, "Private_Dirty:");
  if (resident >= 0) usage.residentMb = resident / 1024;
  if (clean >= 0 && dirty >= 0) usage.privateMb = (clean + dirty) / 1024;
  // Fields after the command name in parentheses: utime is field 14, stime 15, in ticks of
  // 10 ms.
  const std::string stat = ReadWhole(folder + "stat");
  const std::size_t close = stat.rfind(')');
  unsigned long long user = 0, system = 0;
  if (close != std::string::npos &&
      std::sscanf(stat.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu",
                  &user, &system) == 2) {
    usage.cpuS = static_cast<double>(user + system) / 100.0;
  }
  return usage;
}

std::string UsageText(const Usage& usage) {
  char text[96];
  std::snprintf(text, sizeof text, "resident %.0f MB, private %.0f MB", usage.residentMb,
                usage.privateMb);
  return text;
}

struct Ping {
  double sentUs = 0;
  double ms = 0;
  bool answered = false;
};

// Sends the window a message every kPingEveryMs from a thread of its own and times the
// answers; samples the process's memory at each, keeping its height. Past the deadline,
// `late` runs on this thread.
class Pinger {
 public:
  Pinger(HWND window, std::string process, double deadlineUs, std::function<void(Pinger&)> late)
      : window_(window),
        process_(std::move(process)),
        deadlineUs_(deadlineUs),
        late_(std::move(late)),
        thread_([this] { Run(); }) {}
  ~Pinger() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::vector<Ping> Pings() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pings_;
  }
  Usage Peak() {
    std::lock_guard<std::mutex> lock(mutex_);
    return peak_;
  }

 private:
  void Run() {
    while (!stop_) {
      Ping ping;
      ping.sentUs = NowUs();
      DWORD_PTR result = 0;
      ping.answered = ::SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_NORMAL, kAnswerTimeoutMs,
                                            &result) != 0;
      ping.ms = (NowUs() - ping.sentUs) / 1e3;
      const Usage usage = ReadUsage(process_);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        pings_.push_back(ping);
        peak_.residentMb = std::max(peak_.residentMb, usage.residentMb);
        peak_.privateMb = std::max(peak_.privateMb, usage.privateMb);
      }
      if (!stop_ && NowUs() > deadlineUs_) late_(*this);
      ::Sleep(kPingEveryMs);
    }
  }

  HWND window_;
  std::string process_;
  double deadlineUs_;
  std::function<void(Pinger&)> late_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Ping> pings_;
  Usage peak_;
  std::thread thread_;
};

void PrintPings(const std::vector<Ping>& pings, double fromUs, double toUs) {
  std::vector<double> answered;
  std::size_t timedOut = 0;
  double longest = 0;
  for (const Ping& ping : pings) {
    if (ping.sentUs < fromUs || ping.sentUs > toUs) continue;
    longest = std::max(longest, ping.ms);
    if (ping.answered) {
      answered.push_back(ping.ms);
    } else {
      ++timedOut;
    }
  }
  char note[96];
  std::snprintf(note, sizeof note, "longest %.0f ms, %zu not answered within %lu s", longest,
                timedOut, static_cast<unsigned long>(kAnswerTimeoutMs / 1000));
  PrintRow("the window's answer to a sent message meanwhile", Summarise(answered), "ms", note);
}

void PrintCpu(const Usage& process, const Usage& server, double processBefore,
              double serverBefore) {
  std::printf("  CPU meanwhile: the guard's process %.1f s, the wineserver %.1f s\n",
              process.cpuS - processBefore, server.cpuS - serverBefore);
}

}  // namespace

void RunCertificateBench(int count, int deadlineS) {
  PrintHeading("Root certificates: " + std::to_string(count) +
               " added by another program, every question answered YES (deadline " +
               std::to_string(deadlineS) + " s)");
  const std::string process = UnixFolder("qf_bench.exe");
  const std::string server = UnixFolder("wineserver");
  if (process.empty() || server.empty()) {
    std::printf("  WARNING: the Unix processes were not found; no memory or CPU figures\n");
  }
  test::RegistrySandbox sandbox;
  const std::vector<WatchedPlace> table = WatchedPlaces();
  YesForm form(table);
  form.Load();
  test::PumpFor(kSettleMs);
  const Usage before = ReadUsage(process);

  const double startUs = NowUs();
  if (const std::int32_t status =
          test::AddRootCertificates(test::NumberedRoots(static_cast<std::size_t>(count)))) {
    std::printf("  cannot add the certificates (error %d)\n", status);
    return;
  }
  const double addedUs = NowUs();
  std::printf("  added in %.1f s through one opening of the store\n", (addedUs - startUs) / 1e6);
  const double processCpu = ReadUsage(process).cpuS;
  const double serverCpu = ReadUsage(server).cpuS;

  Pinger pinger(form.hwnd(), process, addedUs + deadlineS * 1e6, [&](Pinger& late) {
    // Still removing: the figures as far as they got, and the end of the program.
    const double nowUs = NowUs();
    std::printf(
        "  NOT DONE after %.0f s: %d questions, %d removals logged, %zu of %d "
        "certificates left\n",
        (nowUs - addedUs) / 1e6, form.asked.load(), form.removals.load(),
        test::RootCertificateKeys(), count);
    PrintCpu(ReadUsage(process), ReadUsage(server), processCpu, serverCpu);
    PrintPings(late.Pings(), addedUs, nowUs);
    std::printf("  memory before the flood: %s; at its height: %s; now: %s\n",
                UsageText(before).c_str(), UsageText(late.Peak()).c_str(),
                UsageText(ReadUsage(process)).c_str());
    std::fflush(stdout);
    ::ExitProcess(0);
  });
  const bool done =
      test::PumpUntil([&] { return form.removals.load() > 0 && test::RootCertificateKeys() == 0; },
                      static_cast<DWORD>(deadlineS) * 1000 + 2 * kAnswerTimeoutMs);
  const double doneUs = form.lastRemovalUs.load();
  const Usage processDone = ReadUsage(process);
  const Usage serverDone = ReadUsage(server);
  test::PumpFor(kSettleMs);
  const Usage after = ReadUsage(process);
  pinger.Stop();

  if (!done) std::printf("  WARNING: certificates left: %zu\n", test::RootCertificateKeys());
  std::printf(
      "  %d questions; from added to the last removal logged %.2f s, of which the last "
      "YES to its removal %.2f s\n",
      form.asked.load(), (doneUs - addedUs) / 1e6, (doneUs - form.lastAskedUs.load()) / 1e6);
  PrintCpu(processDone, serverDone, processCpu, serverCpu);
  PrintPings(pinger.Pings(), addedUs, doneUs);
  std::printf("  memory before the flood: %s; at its height: %s; %.0f s after: %s\n",
              UsageText(before).c_str(), UsageText(pinger.Peak()).c_str(), kSettleMs / 1e3,
              UsageText(after).c_str());
  std::fflush(stdout);
}

}  // namespace quillfence::bench
