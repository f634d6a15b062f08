// The history file: every change-log line, with date and time, appended to a UTF-8 text
// file that outlives the program. Each line is written and flushed on its own, so a crash
// loses at most the line being written. The file is kept to about its limit by moving it
// to a second file beside it; while that move stays blocked, to twice the limit by
// dropping its oldest half. Nothing here throws or shows anything: a history that cannot
// be written must never stop the guard.
#pragma once

#include <cstdint>
#include <string>

namespace quillfence {

class HistoryFile {
 public:
  static constexpr std::uint64_t kDefaultLimitBytes = 1024 * 1024;

  // An empty path keeps no history.
  explicit HistoryFile(std::wstring path = {}, std::uint64_t limitBytes = kDefaultLimitBytes);

  // Quillfence\history.log in the user's local application data folder; empty when that
  // folder is unknown.
  static std::wstring DefaultPath();

  const std::wstring& path() const { return path_; }
  // history.old.log beside the file: what rotation keeps of the earlier lines.
  std::wstring OldPath() const;
  bool enabled() const { return !path_.empty(); }

  // Appends "YYYY-MM-DD hh:mm:ss" followed by the UTF-8 text and a line end. False when
  // the file could not be written.
  bool Append(const std::string& utf8Text);

  // Creates the file (and its folder) when missing, so there is something to open.
  bool EnsureExists();

 private:
  std::wstring path_;
  std::uint64_t limitBytes_;
};

// The local date and time as the history writes it.
std::string HistoryTimestamp();

}  // namespace quillfence
