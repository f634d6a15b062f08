// What the guard remembers of the changes it undid, so that it can tell a change that keeps
// coming back: per place and change (the same new value or item), when it first appeared,
// when it was last undone, and how often it came back after an undo. The memory lives in
// a small file of the guard's own, written through a temporary file and a rename, and holds
// at most kMostEntries entries (the least recently met go first); a file that does not read
// as one is ignored.
//
// And who puts it back: the programs Windows starts (settings/start_entries.h) ranked by
// how much they look like it, and the other places the guard knows whose present state
// names what the change brings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "settings/start_entries.h"

namespace quillfence {

class ReturnMemory {
 public:
  static constexpr std::size_t kMostEntries = 256;

  struct Entry {
    std::uint64_t key = 0;
    std::int64_t first = 0;     // when the change was first asked about (seconds since 1970)
    std::int64_t undone = 0;    // when it was last undone; 0: not undone since it came back
    std::int64_t met = 0;       // when it was last asked about or undone
    std::uint32_t returns = 0;  // how often it came back after an undo
    std::int64_t lastGap = 0;   // seconds from the last undo to the last return
    bool operator==(const Entry&) const = default;
  };

  // path: the memory's file (empty: kept in memory only). Reads it at once.
  explicit ReturnMemory(std::string path = {});

  // The key of a change: the place's record name, the item's name and the new value.
  static std::uint64_t KeyOf(const std::string& place, const std::string& item,
                             const std::string& value);

  // The change is being asked about now: a change undone before and met again counts one
  // return more. Returns its entry as it stands then.
  Entry Asked(std::uint64_t key, std::int64_t now);
  // The change was undone now.
  void Undone(std::uint64_t key, std::int64_t now);
  // Writes the file when something changed since; 0 or the Windows error.
  std::uint32_t Save();

  const std::vector<Entry>& entries() const { return entries_; }

  // The file's bytes for the entries, and the entries of bytes (false: not a memory).
  static std::string Encode(const std::vector<Entry>& entries);
  static bool Decode(const std::string& bytes, std::vector<Entry>& entries);

 private:
  Entry& Find(std::uint64_t key, std::int64_t now);
  std::string path_;
  std::vector<Entry> entries_;
  bool dirty_ = false;
};

// The line the alert and the log show from the second return on, or "" before:
// "This change has come back 3 times since 14:02 (the last time 41 s after it was undone)."
std::string ReturnLine(const ReturnMemory::Entry& entry);

// What a change brings that a program putting it back would name on its command line: the
// host of an address, an extension's ID, a proxy's address. Taken from the change's look-up
// texts.
std::vector<std::string> ClueWords(const std::vector<std::string>& lookups);

// A start entry that looks like what puts a change back, and why.
struct RankedEntry {
  StartEntry entry;
  int score = 0;
  std::string why;
};

// The entries that start a script host or a program from a folder the user can write, or
// whose command names one of the clue words, best first, at most `most`: one that names a
// clue word, was registered or changed after the change first appeared, runs at logon or
// at a short interval ranks higher. writable: the folders the user can write (lower case,
// without a trailing backslash).
std::vector<RankedEntry> RankStartEntries(const std::vector<StartEntry>& entries,
                                          const std::vector<std::string>& clues,
                                          std::int64_t firstSeen,
                                          const std::vector<std::string>& writable,
                                          std::size_t most = 3);

// How an entry is named in the alert: "Scheduled task \Updater: "C:\...\x.exe" args".
std::string StartEntryText(const StartEntry& entry);

// The user's writable folders as RankStartEntries takes them: %APPDATA%, %LOCALAPPDATA%,
// %TEMP%, %ProgramData%.
std::vector<std::string> UserWritableFolders();

}  // namespace quillfence
