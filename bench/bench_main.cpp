// Prints the guard's figures: an idle tick against the registry calls it cannot avoid,
// the database load against the cipher and INI reads it is made of, start-up time and
// memory. Run through scripts/bench.sh, which provides the Wine prefix and display.
// Options: --in-process (no launching of other processes), --startup (start-up figures
// only), --latency (detection latency and idle cost only), --ticks (the idle tick rows
// only), --groups (the idle tick with every group watched against the IE group alone only),
// --list (the idle tick with a
// short and a long accepted policy list only), --changes N (changes per latency path, 200
// unless given), --extensions (the extension places' figures only), --network (the
// shortcut and network places' figures only), --profile-files (the browser profile files'
// figures only), --watch (the change watch's own report latency with 150 keys and folders
// against 2 only), --floods [1|2|3] (the guard under floods of profiles, a decompression bomb and
// one file hard-linked into many profiles; run it alone, as it writes into the prefix's
// application data), --certificates [N] (a flood of N root certificates, 2,000 unless given,
// answered YES, only; --deadline S ends it after S seconds, 600 unless given). The latency
// paths of --extensions and --network launch a writer and are
// left out with --in-process.
#include <objbase.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "bench.h"
#include "settings/file_snapshot.h"
#include "settings/shell_link.h"
#include "support/sandbox.h"
#include "win/text.h"
#include "win/unique.h"

namespace quillfence::bench {

std::string LinkBytes(const std::string& target, const std::string& arguments,
                      const std::string& icon) {
  wchar_t temp[MAX_PATH + 1] = {};
  ::GetTempPathW(MAX_PATH, temp);
  const std::string scratch =
      JoinPath(Narrow(temp), "qf_bench_link_" + std::to_string(::GetCurrentProcessId()) + ".lnk");
  std::string bytes;
  if (MakeShellLink(scratch, target, arguments, icon, "") == 0) {
    bytes = ReadFileBytes(scratch, kLinkMaxBytes).bytes;
  }
  ::DeleteFileW(Widen(scratch).c_str());
  return bytes;
}

std::int32_t WriteOver(const std::string& path, const std::string& bytes) {
  UniqueFile out(::CreateFileW(Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               CREATE_ALWAYS, 0, nullptr));
  if (!out) return static_cast<std::int32_t>(::GetLastError());
  DWORD written = 0;
  if (!::WriteFile(out.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
    return static_cast<std::int32_t>(::GetLastError());
  }
  return 0;
}

double NowUs() {
  static const double frequency = [] {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) * 1e6 / frequency;
}

Stats Summarise(std::vector<double> samples) {
  Stats stats;
  stats.count = samples.size();
  if (samples.empty()) return stats;
  std::sort(samples.begin(), samples.end());
  std::size_t middle = samples.size() / 2;
  stats.median = samples.size() % 2 ? samples[middle] : (samples[middle - 1] + samples[middle]) / 2;
  double sum = 0;
  for (double s : samples) sum += s;
  stats.mean = sum / static_cast<double>(samples.size());
  stats.min = samples.front();
  return stats;
}

void PrintHeading(const std::string& text) {
  std::printf("\n%s\n", text.c_str());
}

void PrintRow(const std::string& label, const Stats& stats, const char* unit,
              const std::string& note) {
  std::printf("  %-52s median %10.1f %-2s  mean %10.1f %-2s  (n=%zu)%s%s\n", label.c_str(),
              stats.median, unit, stats.mean, unit, stats.count, note.empty() ? "" : "  ",
              note.c_str());
  std::fflush(stdout);
}

std::string Ratio(double value, double floor) {
  char text[64];
  if (floor <= 0) return "ratio n/a";
  std::snprintf(text, sizeof text, "ratio %.2f", value / floor);
  return text;
}

namespace {

// Change to alert on screen for the extension places and for the shortcut and network
// places, through the same guard and writer as the start page's latency.
void RunExtensionLatency(int changes) {
  RunLatencyPaths(
      "Extensions",
      {{"Chrome registry door (HKCU): an entry added", Target::kExtensionDoor},
       {"Chrome registry door (HKCU): update_url rewritten", Target::kExtensionDoorRewrite},
       {"Chrome Secure Preferences: an extension added", Target::kExtensionEntry}},
      changes);
}

void RunNetworkLatency(int changes) {
  RunLatencyPaths("Shortcuts and network",
                  {{"a browser shortcut's arguments rewritten", Target::kShortcut},
                   {"ProxyServer set (HKCU)", Target::kProxyServer}},
                  changes);
}

}  // namespace

}  // namespace quillfence::bench

int main(int argc, char** argv) {
  using namespace quillfence;
  using namespace quillfence::bench;
  // In an apartment, as the program's main thread is: the shortcut rows read links through
  // COM, which would otherwise be started and ended again for every link read.
  ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  bool withProcess = true, startupOnly = false, latencyOnly = false, networkOnly = false,
       extensionsOnly = false, listOnly = false, watchOnly = false, ticksOnly = false,
       groupsOnly = false;
  int changes = 200;
  int certificates = 0;
  int deadline = 600;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--empty-window") == 0) return EmptyWindowMain();
    if (std::strcmp(argv[i], "--latency-writer") == 0 && i + 3 < argc) {
      return LatencyWriterMain(argv[i + 1], std::atoi(argv[i + 2]), argv[i + 3],
                               i + 5 < argc ? std::atoi(argv[i + 4]) : 0,
                               i + 5 < argc ? argv[i + 5] : "");
    }
    if (std::strcmp(argv[i], "--network-writer") == 0 && i + 6 < argc) {
      return NetworkWriterMain(argv[i + 1], argv[i + 2], std::atoi(argv[i + 3]), argv[i + 4],
                               argv[i + 5], argv[i + 6]);
    }
    if (std::strcmp(argv[i], "--network") == 0) networkOnly = true;
    if (std::strcmp(argv[i], "--in-process") == 0) withProcess = false;
    if (std::strcmp(argv[i], "--startup") == 0) startupOnly = true;
    if (std::strcmp(argv[i], "--latency") == 0) latencyOnly = true;
    if (std::strcmp(argv[i], "--extensions") == 0) extensionsOnly = true;
    if (std::strcmp(argv[i], "--list") == 0) listOnly = true;
    if (std::strcmp(argv[i], "--ticks") == 0) ticksOnly = true;
    if (std::strcmp(argv[i], "--groups") == 0) groupsOnly = true;
    if (std::strcmp(argv[i], "--profile-files") == 0) {
      RunProfileSettingsBench();
      return 0;
    }
    if (std::strcmp(argv[i], "--floods") == 0) {
      RunFloodBench(i + 1 < argc ? std::atoi(argv[i + 1]) : 0);
      return 0;
    }
    if (std::strcmp(argv[i], "--watch") == 0) watchOnly = true;
    if (std::strcmp(argv[i], "--certificates") == 0) {
      certificates = i + 1 < argc && std::atoi(argv[i + 1]) > 0 ? std::atoi(argv[++i]) : 2000;
    }
    if (std::strcmp(argv[i], "--deadline") == 0 && i + 1 < argc) deadline = std::atoi(argv[++i]);
    if (std::strcmp(argv[i], "--changes") == 0 && i + 1 < argc) changes = std::atoi(argv[++i]);
  }
  if (latencyOnly) {
    RunLatencyBench(changes);
    return 0;
  }
  if (certificates > 0) {
    RunCertificateBench(certificates, deadline);
    return 0;
  }
  if (watchOnly) {
    RunWatchBench(changes);
    return 0;
  }
  if (extensionsOnly) {
    clsCryptAPI2 cipher;
    cipher.SessionStart();
    test::TempDir databaseFolder;
    RunExtensionBench(cipher, databaseFolder.path());
    if (withProcess) RunExtensionLatency(changes);
    return 0;
  }

  std::printf("Quillfence benchmarks (figures only; nothing here passes or fails)\n");
  if (!startupOnly) {
    clsCryptAPI2 cipher;
    cipher.SessionStart();
    if (!cipher.provider()) {
      std::printf("no CryptoAPI provider: cannot run\n");
      return 1;
    }
    test::TempDir databaseFolder;
    double start = NowUs();
    BenchDatabases databases = WriteBenchDatabases(cipher, databaseFolder.path());
    std::printf("(wrote 4 x %zu database entries in %.1f s)\n", kDatabaseEntries,
                (NowUs() - start) / 1e6);
    if (listOnly) {
      RunLongListBench(cipher, databaseFolder.path());
      return 0;
    }
    if (groupsOnly) {
      RunGroupTickBench(cipher, databaseFolder.path());
      return 0;
    }
    if (ticksOnly) {
      RunTickBench(cipher, databaseFolder.path());
      return 0;
    }
    if (networkOnly) {
      RunNetworkBench(cipher, databaseFolder.path(), changes);
      if (withProcess) RunNetworkLatency(changes);
      return 0;
    }
    RunTickBench(cipher, databaseFolder.path());
    RunLoadBench(cipher, databaseFolder.path(), databases);
    RunNetworkBench(cipher, databaseFolder.path(), changes);
    RunWatchBench(changes);
    RunExtensionBench(cipher, databaseFolder.path());
    RunProfileSettingsBench();
  }
  RunStartupInProcess();
  if (withProcess) {
    RunStartupProcess();
    RunLatencyBench(changes);
    RunExtensionLatency(changes);
    RunNetworkLatency(changes);
  }
  return 0;
}
