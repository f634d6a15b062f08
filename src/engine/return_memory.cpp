/*
 * Keeps a small memory of the changes that were undone and came back, and ranks the start entries
 * that may be putting a change back. A ReturnMemory loads its file once in the constructor. Asked
 * and Undone both go through Find, which gets or creates an entry by its KeyOf hash, and both mark
 * the memory dirty; Save writes Encode's text only while it is dirty. ReturnLine turns an entry
 * into the alert's sentence using Duration and TimeOfDay. ClueWords and UserWritableFolders
 * produce the inputs that RankStartEntries scores, and StartEntryText names each ranked entry.
 */
#include "engine/return_memory.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <set>

#include "settings/browser_actions.h"
#include "settings/file_snapshot.h"
#include "win/command_line.h"

namespace quillfence {
namespace {

// The first line of every file Encode writes and Decode requires; bytes that do not start with it
// and a newline are not a memory.
constexpr char kHeader[] = "quillfence returns 1";
constexpr std::uint64_t kMostFileBytes = 64 * 1024;
// A short interval: a task that runs this often puts a change back within minutes.
constexpr std::int64_t kShortInterval = 3600;

// The programs that run a script or a command of a file's.
constexpr const char* kScriptHosts[] = {"powershell.exe", "pwsh.exe",    "wscript.exe",
                                        "cscript.exe",    "mshta.exe",   "cmd.exe",
                                        "rundll32.exe",   "regsvr32.exe"};

// Goes byte by byte through an unsigned char cast, so bytes above 0x7F reach tolower as
// non-negative values, as it requires.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The program a command starts, lower case.
std::string ProgramOf(const std::string& command) {
  return Lower(SplitCommandLine(command).program);
}

// Takes the text after the last backslash or slash, so "c:\windows\system32\cmd.exe" gives
// "cmd.exe"; a path with neither is its own file name.
std::string FileName(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Below 120 seconds stays in seconds, below 7200 becomes whole minutes, and above that whole
// hours, each rounded down: 90 gives "90 s", 150 gives "2 min", 7199 gives "119 min" and 7200
// gives "2 h". A negative gap shows as "0 s".
std::string Duration(std::int64_t seconds) {
  if (seconds < 120) return std::to_string(std::max<std::int64_t>(seconds, 0)) + " s";
  if (seconds < 7200) return std::to_string(seconds / 60) + " min";
  return std::to_string(seconds / 3600) + " h";
}

// Local hours and minutes of a time in seconds since 1970, or "?" when the platform's conversion
// fails; eight bytes hold "HH:MM" and its NUL.
std::string TimeOfDay(std::int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm local{};
#ifdef _WIN32
  if (localtime_s(&local, &time) != 0) return "?";
#else
  if (!localtime_r(&time, &local)) return "?";
#endif
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", local.tm_hour, local.tm_min);
  return text;
}

}  // namespace

// A file that cannot be read, or does not decode whole, leaves the memory empty rather than half
// loaded. dirty_ stays false, so nothing is rewritten until a change is asked about or undone.
ReturnMemory::ReturnMemory(std::string path) : path_(std::move(path)) {
  if (path_.empty()) return;
  const FileBytes file = ReadFileBytes(path_, kMostFileBytes);
  if (file.error != 0 || !Decode(file.bytes, entries_)) entries_.clear();
}

std::uint64_t ReturnMemory::KeyOf(const std::string& place, const std::string& item,
                                  const std::string& value) {
  // FNV-1a over the three texts, each ended by a NUL: a key, not a secret.
  std::uint64_t hash = 14695981039346656037ULL;
  for (const std::string* text : {&place, &item, &value}) {
    for (unsigned char c : *text) hash = (hash ^ c) * 1099511628211ULL;
    // The NUL after each text keeps the fields apart, so ("ab", "c") and ("a", "bc") hash
    // differently.
    hash = (hash ^ 0) * 1099511628211ULL;
  }
  return hash;
}

// Returns the entry with this key, or a new one with first set to now and met still 0, which the
// caller then sets. The reference is taken after push_back, but any later Find may move or erase
// the entry, so it must not be kept.
ReturnMemory::Entry& ReturnMemory::Find(std::uint64_t key, std::int64_t now) {
  auto found = std::find_if(entries_.begin(), entries_.end(),
                            [&](const Entry& entry) { return entry.key == key; });
  if (found != entries_.end()) return *found;
  // Evicting before the push keeps the vector at no more than kMostEntries entries.
  if (entries_.size() >= kMostEntries) {
    // The least recently met makes room.
    entries_.erase(std::min_element(entries_.begin(), entries_.end(),
                                    [](const Entry& a, const Entry& b) { return a.met < b.met; }));
  }
  Entry entry;
  entry.key = key;
  entry.first = now;
  entries_.push_back(entry);
  return entries_.back();
}

ReturnMemory::Entry ReturnMemory::Asked(std::uint64_t key, std::int64_t now) {
  Entry& entry = Find(key, now);
  // undone is non-zero only between an Undone and the next Asked, so meeting the change again
  // counts one return. For example, undone at 1000 and asked at 1041 adds one return and sets
  // lastGap to 41. Clearing undone stops a second Asked from counting again.
  if (entry.undone != 0) {
    ++entry.returns;
    entry.lastGap = now - entry.undone;
    entry.undone = 0;
  }
  entry.met = now;
  dirty_ = true;
  // Returns a copy, so the caller keeps these figures even if a later Find evicts or moves the
  // entry.
  return entry;
}

void ReturnMemory::Undone(std::uint64_t key, std::int64_t now) {
  Entry& entry = Find(key, now);
  entry.undone = now;
  entry.met = now;
  dirty_ = true;
}

// Does nothing without a path or without changes. dirty_ is cleared only when the write succeeds,
// so a failed write is tried again on the next Save.
std::uint32_t ReturnMemory::Save() {
  if (path_.empty() || !dirty_) return 0;
  // Creates the folder before the last backslash first; a path without a backslash is written as
  // it stands.
  if (const std::size_t slash = path_.find_last_of('\\'); slash != std::string::npos) {
    EnsureFolder(path_.substr(0, slash));
  }
  const std::uint32_t status = ReplaceFileBytes(path_, Encode(entries_));
  if (status == 0) dirty_ = false;
  return status;
}

// One line per entry: the key as 16 hex digits, then first, undone, met, returns and lastGap in
// decimal, separated by spaces.
std::string ReturnMemory::Encode(const std::vector<Entry>& entries) {
  std::string bytes = std::string(kHeader) + "\n";
  char line[160];
  for (const Entry& entry : entries) {
    std::snprintf(line, sizeof line, "%016llx %lld %lld %lld %lu %lld\n",
                  static_cast<unsigned long long>(entry.key), static_cast<long long>(entry.first),
                  static_cast<long long>(entry.undone), static_cast<long long>(entry.met),
                  static_cast<unsigned long>(entry.returns), static_cast<long long>(entry.lastGap));
    bytes += line;
  }
  return bytes;
}

bool ReturnMemory::Decode(const std::string& bytes, std::vector<Entry>& entries) {
  entries.clear();
  const std::string header = std::string(kHeader) + "\n";
  if (bytes.compare(0, header.size(), header) != 0) return false;
  std::size_t at = header.size();
  while (at < bytes.size()) {
    const std::size_t end = bytes.find('\n', at);
    // A missing final newline or a line longer than 120 characters rejects the whole file. The
    // longest line Encode can write is 111 characters: 16 hex digits, four 20-character signed
    // numbers, a 10-digit count and five spaces.
    if (end == std::string::npos || end - at > 120) return false;
    const std::string line = bytes.substr(at, end - at);
    at = end + 1;
    unsigned long long key = 0;
    long long first = 0, undone = 0, met = 0, gap = 0;
    unsigned long returns = 0;
    int used = 0;
    // %n must reach the end of the line, so trailing text fails. More than kMostEntries lines also
    // fail, which keeps a loaded memory within the bound Find keeps.
    if (std::sscanf(line.c_str(), "%16llx %lld %lld %lld %lu %lld%n", &key, &first, &undone, &met,
                    &returns, &gap, &used) != 6 ||
        static_cast<std::size_t>(used) != line.size() || entries.size() >= kMostEntries) {
      return false;
    }
    entries.push_back({key, first, undone, met, static_cast<std::uint32_t>(returns), gap});
  }
  return true;
}

std::string ReturnLine(const ReturnMemory::Entry& entry) {
  // Empty until returns reaches 2; the text uses first through TimeOfDay and lastGap through
  // Duration.
  if (entry.returns < 2) return {};
  return "This change has come back " + std::to_string(entry.returns) + " times since " +
         TimeOfDay(entry.first) + " (the last time " + Duration(entry.lastGap) +
         " after it was undone).";
}

std::vector<std::string> ClueWords(const std::vector<std::string>& lookups) {
  std::vector<std::string> words;
  for (const std::string& lookup : lookups) {
    std::string word = Lower(lookup);
    // An address names its host.
    if (const std::size_t scheme = word.find("://"); scheme != std::string::npos) {
      word = word.substr(scheme + 3);
    }
    word = word.substr(0, word.find_first_of("/?#"));
    if (word.rfind("www.", 0) == 0) word = word.substr(4);
    if (word.size() >= 4 && std::find(words.begin(), words.end(), word) == words.end()) {
      words.push_back(word);
    }
  }
  return words;
}

std::vector<RankedEntry> RankStartEntries(const std::vector<StartEntry>& entries,
                                          const std::vector<std::string>& clues,
                                          std::int64_t firstSeen,
                                          const std::vector<std::string>& writable,
                                          std::size_t most) {
  std::vector<RankedEntry> ranked;
  for (const StartEntry& entry : entries) {
    if (!entry.enabled) continue;
    const std::string command = Lower(entry.command);
    const std::string program = ProgramOf(entry.command);
    RankedEntry rank{entry, 0, {}};
    // Adds a reason's points and appends the reason to the comma-separated why text.
    auto because = [&](int score, const std::string& why) {
      rank.score += score;
      if (!rank.why.empty()) rank.why += ", ";
      rank.why += why;
    };
    // Only the first clue found counts, so a command scores at most 100 here however many clues it
    // names.
    for (const std::string& clue : clues) {
      if (command.find(clue) != std::string::npos) {
        because(100, "its command names " + clue);
        break;
      }
    }
    const std::string name = FileName(program);
    if (std::any_of(std::begin(kScriptHosts), std::end(kScriptHosts),
                    [&](const char* host) { return name == host; })) {
      because(30, "it runs " + name);
    }
    // The prefix test adds a backslash after the folder, so a folder "c:\x\roaming" does not match
    // "c:\x\roamingx\a.exe". An empty folder is skipped.
    for (const std::string& folder : writable) {
      if (!folder.empty() && program.rfind(folder + "\\", 0) == 0) {
        because(30, "it runs a program from a folder you can write");
        break;
      }
    }
    // Only an entry with a clue, a script host or a writable folder is kept; the reasons below
    // raise its score but never qualify it alone. For example, powershell.exe run at logon every
    // 30 minutes scores 30 + 10 + 20 = 60.
    if (rank.score == 0) continue;
    // A zero changed time or firstSeen counts as unknown and adds nothing.
    if (entry.changed != 0 && firstSeen != 0 && entry.changed >= firstSeen) {
      because(40, "it was made after the change first appeared");
    }
    if (entry.atLogon) because(10, "it runs at logon");
    if (entry.interval > 0 && entry.interval <= kShortInterval) {
      because(20, "it runs every " + Duration(entry.interval));
    }
    ranked.push_back(std::move(rank));
  }
  // stable_sort keeps the input order among equal scores, then the list is cut to most.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const RankedEntry& a, const RankedEntry& b) { return a.score > b.score; });
  if (ranked.size() > most) ranked.resize(most);
  return ranked;
}

std::string StartEntryText(const StartEntry& entry) {
  switch (entry.kind) {
    case StartKind::kTask:
      return "Scheduled task " + entry.name + ": " + entry.command;
    case StartKind::kRunValue:
      return "Run value " + entry.name + " in " + entry.where + ": " + entry.command;
    case StartKind::kStartupShortcut:
      return "Startup shortcut " + entry.name + " in " + entry.where + ": " + entry.command;
    case StartKind::kLogonValue:
      return "Logon value " + entry.name + " in " + entry.where + ": " + entry.command;
  }
  // A kind outside the four cases gives the bare command.
  return entry.command;
}

// The folders are lower-cased and stripped of trailing backslashes, the form RankStartEntries'
// prefix test needs; a variable that is unset or empty adds no folder.
std::vector<std::string> UserWritableFolders() {
  std::vector<std::string> folders;
  for (const char* name : {"APPDATA", "LOCALAPPDATA", "TEMP", "ProgramData"}) {
    std::string folder = Lower(EnvironmentText(name));
    while (!folder.empty() && folder.back() == '\\') folder.pop_back();
    if (!folder.empty()) folders.push_back(folder);
  }
  return folders;
}

}  // namespace quillfence
