// The change watch alone: from a change in the key or folder armed last to the watch's
// report, with one key and one folder watched and with 150 (75 of each, past what one
// wait takes, so that the last ones are waited on by a helper thread and pass through the
// arming thread). The changes are made by this thread, each stamped just before its write;
// the report is stamped on the watch's thread.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench.h"
#include "settings/change_watch.h"
#include "support/sandbox.h"
#include "win/text.h"
#include "win/unique.h"

namespace quillfence::bench {
namespace {

constexpr DWORD kMissMs = 5000;
const std::string kKeyRoot = "Software\\Quillfence Bench\\Watch";

double Percentile(std::vector<double> samples, double p) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const std::size_t index = static_cast<std::size_t>(p * (samples.size() - 1) + 0.5);
  return samples[std::min(index, samples.size() - 1)];
}

struct Latencies {
  std::vector<double> key, folder;
  int missed = 0;
};

Latencies Measure(int count, int changes) {
  test::RegistrySandbox sandbox;
  test::TempDir root;
  std::vector<WatchedKey> keys;
  std::vector<WatchedFolder> folders;
  for (int i = 0; i < count; ++i) {
    const std::string key = kKeyRoot + "\\Key " + std::to_string(i);
    UniqueHkey made;
    ::RegCreateKeyExW(HKEY_CURRENT_USER, Widen(key).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                      made.put(), nullptr);
    keys.push_back({{RegistryRoot::kCurrentUser, key, RegistryView::kDefault}, true});
    const std::string folder = root.File("Folder " + std::to_string(i));
    ::CreateDirectoryW(Widen(folder).c_str(), nullptr);
    folders.push_back({folder, false});
  }
  UniqueHkey lastKey;
  ::RegOpenKeyExW(HKEY_CURRENT_USER, Widen(keys.back().location.path).c_str(), 0, KEY_SET_VALUE,
                  lastKey.put());
  const std::string lastFile = folders.back().path + "\\Preferences";

  UniqueHandle reported(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
  std::atomic<double> reportedUs{0};
  ChangeWatch watch(
      keys,
      [&] {
        reportedUs = NowUs();
        ::SetEvent(reported.get());
      },
      [&] { return folders; });
  Latencies result;
  if (!watch.Start()) {
    result.missed = 2 * changes;
    return result;
  }
  std::mt19937 random(7);
  for (int i = 0; i < 2 * changes; ++i) {
    const bool folder = i % 2 == 1;
    const std::wstring text = std::to_wstring(i);
    const double writtenUs = NowUs();
    if (folder) {
      WriteOver(lastFile, std::to_string(i));
    } else {
      ::RegSetValueExW(lastKey.get(), L"Value", 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    // A report of an earlier change that came late is not this one's.
    bool seen = false;
    while (::WaitForSingleObject(reported.get(), kMissMs) == WAIT_OBJECT_0) {
      if (reportedUs >= writtenUs) {
        seen = true;
        break;
      }
      watch.TakeChange();
    }
    if (seen) {
      (folder ? result.folder : result.key).push_back((reportedUs - writtenUs) / 1000.0);
    } else {
      ++result.missed;
    }
    // The write's later notifications come in while the report is still untaken, as a
    // burst does; the next change starts after a pause.
    ::Sleep(20 + random() % 20);
    watch.TakeChange();
  }
  watch.Stop();
  return result;
}

void Print(const std::string& label, const std::vector<double>& ms) {
  std::printf("  %-56s p50 %7.2f ms  p99 %7.2f ms  (%zu changes)\n", label.c_str(),
              Percentile(ms, 0.5), Percentile(ms, 0.99), ms.size());
}

}  // namespace

void RunWatchBench(int changes) {
  PrintHeading("Change watch: a change in the key or folder armed last, to the watch's report");
  // Of each: 150 watched, 226 handles (a key's own registration and its parent's, a
  // folder's own and their shared parent).
  constexpr int kMany = 75;
  for (int count : {1, kMany}) {
    const Latencies latencies = Measure(count, changes);
    const std::string watched =
        count == 1 ? "1 key, 1 folder"
                   : std::to_string(count) + " keys, " + std::to_string(count) + " folders";
    Print(watched + ": a value set in the last key", latencies.key);
    Print(watched + ": a file written in the last folder", latencies.folder);
    if (latencies.missed) {
      std::printf("  (%d changes gave no report within 5 s)\n", latencies.missed);
    }
    std::fflush(stdout);
  }
}

}  // namespace quillfence::bench
