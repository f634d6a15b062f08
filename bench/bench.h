// Small pieces shared by the benchmarks: a microsecond clock, medians, and the table
// printer. Nothing here judges a figure.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "cipher/clsCryptAPI2.h"

namespace quillfence::bench {

double NowUs();

struct Stats {
  double median = 0;
  double mean = 0;
  double min = 0;
  std::size_t count = 0;
};
Stats Summarise(std::vector<double> samples);

// One table row: label, median and mean in the given unit, and an optional note.
void PrintRow(const std::string& label, const Stats& stats, const char* unit,
              const std::string& note = "");
void PrintHeading(const std::string& text);
std::string Ratio(double value, double floor);

// The bytes of a shell link made with that target, arguments and icon (through a
// scratch file outside every watched folder), and those bytes written over a file in
// place: a writer makes its link beforehand and stamps the time just before the write,
// so that what is timed is the guard's part, not the writer's own shell calls.
std::string LinkBytes(const std::string& target, const std::string& arguments,
                      const std::string& icon);
std::int32_t WriteOver(const std::string& path, const std::string& bytes);

inline constexpr std::size_t kDatabaseEntries = 10000;

// The benchmark's databases as written: four of the engine's five (the three page lists
// and the BHO list; no extension list is written, so that one loads empty), the files in
// the engine's load order, and for every entry (file by file, section by section) its
// Value as stored and as plain text.
struct BenchDatabases {
  std::vector<std::string> paths;
  std::vector<std::string> cipherTexts;
  std::vector<std::string> plainTexts;
};

// Those four enciphered databases, of kDatabaseEntries each, written into folder the way the
// shipped ones are laid out.
BenchDatabases WriteBenchDatabases(clsCryptAPI2& cipher, const std::string& folder);

void RunTickBench(clsCryptAPI2& cipher, const std::string& databaseFolder);
// The extension places: idle tick with and without profiles, a 2 MB preferences file.
void RunExtensionBench(clsCryptAPI2& cipher, const std::string& databaseFolder);
// Only the idle tick with a short and a long accepted policy list.
void RunLongListBench(clsCryptAPI2& cipher, const std::string& databaseFolder);
// An idle tick with every group watched against one with the IE group alone.
void RunGroupTickBench(clsCryptAPI2& cipher, const std::string& databaseFolder);
void RunLoadBench(clsCryptAPI2& cipher, const std::string& databaseFolder,
                  const BenchDatabases& databases);
void RunStartupInProcess();
// Parsing the browsers' profile files.
void RunProfileSettingsBench();
void RunStartupProcess();

// The guard under floods of what another program writes around a hijack in the browsers'
// profiles: CPU, memory, the window's stillness and the time to the question. `which`: one
// of the three floods, 0 for all.
void RunFloodBench(int which);
// The CPU time of this process (all threads) and of its main thread, in ms; -1 when they
// cannot be read.
double ProcessCpuMs();
double MainThreadCpuMs();

// The process started with --empty-window: a bare window, shown, and a message loop.
int EmptyWindowMain();

// Detection latency over `changes` changes per path, and the idle cost per second.
void RunLatencyBench(int changes);
// What a latency writer changes: the IE start page; a Firefox profile's user.js; a Chrome
// profile's Secure Preferences, its home page or its extensions (one added per change);
// Chrome's registry door in HKCU, an entry added per change or one entry's update_url
// rewritten; a browser shortcut's arguments; the user's ProxyServer.
enum class Target {
  kStartPage = 0,
  kUserJs = 1,
  kSecurePreferences = 2,
  kExtensionEntry = 3,
  kExtensionDoor = 4,
  kExtensionDoorRewrite = 5,
  kShortcut = 6,
  kProxyServer = 7,
};
struct LatencyPath {
  const char* label;
  Target target;
};
// The same measure as the start page's (a guard in this process, its alert on screen) for
// each path, under one heading.
void RunLatencyPaths(const std::string& heading, const std::vector<LatencyPath>& paths,
                     int changes);
// The process started with --latency-writer NAME COUNT USERKEY [TARGET FILE]: makes the
// changes.
int LatencyWriterMain(const std::string& name, int changes, const std::string& userKey, int target,
                      const std::string& file);

// The shortcut and network rows: change to question for a shortcut and for ProxyServer,
// and an idle tick and a start with 200 shortcuts against none.
void RunNetworkBench(clsCryptAPI2& cipher, const std::string& databaseFolder, int changes);
// A flood of `count` root certificates answered YES: the time to remove them, the main
// window's answers meanwhile, CPU and memory. Ends the program when the removal is not
// done `deadlineS` seconds after the certificates were added.
void RunCertificateBench(int count, int deadlineS);
// The change watch alone: a change in the key or folder armed last to the watch's
// report, with one of each watched and with 75 of each.
void RunWatchBench(int changes);
// The process started with --network-writer NAME KIND COUNT USERKEY LINK TARGET.
int NetworkWriterMain(const std::string& name, const std::string& kind, int changes,
                      const std::string& userKey, const std::string& link,
                      const std::string& target);

}  // namespace quillfence::bench
