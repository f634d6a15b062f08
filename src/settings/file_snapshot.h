// Files read by what they are now: a stamp (existence, size, last write time) taken without
// opening the file, and the bytes read only when the stamp says the file may have changed.
// Paths are UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillfence {

struct FileStamp {
  bool exists = false;
  bool folder = false;
  std::uint64_t size = 0;
  std::uint64_t writeTime = 0;  // FILETIME ticks
  // 0, or the Windows error that kept the stamp from being taken (other than a missing
  // file or folder).
  std::uint32_t error = 0;

  bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const std::string& path);

struct FileBytes {
  FileStamp stamp;
  std::string bytes;
  // 0 when read whole; otherwise the Windows error, or kTooLarge for a file past the cap.
  std::uint32_t error = 0;
};

inline constexpr std::uint32_t kTooLarge = 0xE0000001u;
inline constexpr std::uint32_t kFileMissing = 2;  // ERROR_FILE_NOT_FOUND

// Reads a whole file of at most maxBytes, sharing it with writers and deleters so that a
// browser writing its own file is never blocked by the guard.
FileBytes ReadFileBytes(const std::string& path, std::uint64_t maxBytes);

// Writes a file whole through a temporary file beside it and a rename, so that a crash
// leaves the old or the new file, never half of one. 0 or the Windows error.
std::uint32_t ReplaceFileBytes(const std::string& path, const std::string& bytes);

// The names of the entries of a folder (no "." or ".."), folders only when foldersOnly.
// Empty when the folder is missing or cannot be listed.
std::vector<std::string> ListFolder(const std::string& folder, bool foldersOnly);

// A path joined with a name by a backslash.
std::string JoinPath(const std::string& folder, const std::string& name);

// The value of an environment variable (UTF-8), empty when unset.
std::string EnvironmentText(const char* name);

}  // namespace quillfence
