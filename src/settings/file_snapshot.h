// Files read by what they are now: a stamp (existence, size, last write time) taken without
// opening the file, and the bytes read only when the stamp says the file may have changed.
// Paths are UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win/error_words.h"

namespace quillfence {

struct FileStamp {
  bool exists = false;
  bool folder = false;
  std::uint64_t size = 0;
  std::uint64_t writeTime = 0;  // FILETIME ticks
  // What the file is beyond its size and time, when it was taken (ContentMark): its
  // identity, and for a small file a hash of its bytes. 0 when not taken.
  std::uint64_t content = 0;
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

inline constexpr std::uint32_t kTooLarge = kErrorTooLarge;
inline constexpr std::uint32_t kFileMissing = 2;  // ERROR_FILE_NOT_FOUND

// Files up to this size are hashed whole by ContentMark.
inline constexpr std::uint64_t kHashedFileBytes = 1u << 20;

// A mark of what the file at path is beyond its size and last write time, which its writer
// sets as it likes: its volume and file index (a file renamed over it is another) and,
// when it holds at most kHashedFileBytes, a hash of its bytes (SHA-256, of which 64 bits).
// Opens the file, sharing it with everyone; 0 when it cannot be taken.
std::uint64_t ContentMark(const std::string& path);

// Reads a whole file of at most maxBytes, sharing it with writers and deleters so that a
// browser writing its own file is never blocked by the guard.
FileBytes ReadFileBytes(const std::string& path, std::uint64_t maxBytes);

// Which file a path names: its volume and its index there, as the file system knows it.
// A path whose last part is a link or junction is not followed: it reads as the link.
struct FileIdentity {
  bool exists = false;
  bool link = false;  // a symbolic link, junction or other reparse point
  std::uint32_t volume = 0;
  std::uint64_t index = 0;

  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at path now; not existing when it is missing (or the path's
// folder is). error: 0, or the Windows error that kept it from being taken.
FileIdentity IdentityOf(const std::string& path, std::uint32_t* error = nullptr);

// The file or folder a path leads to, links and junctions followed, and its stamp, from one
// opening: two spellings of one folder (letter case, "." parts, a junction to it) give one
// identity. Not existing when nothing is there or it cannot be opened.
FileIdentity ResolvedIdentityOf(const std::string& path, FileStamp& stamp);

// A file an undo is to write, as it was when the question about it was asked.
struct FileTarget {
  std::string path;
  FileIdentity identity;
};

// The file is not the one the question was about: it was deleted, replaced, moved away or
// made a link since.
inline constexpr std::uint32_t kFileSwapped = kErrorFileSwapped;
// The file asked about was a link (or junction) already: the guard writes no file through
// one, nor replaces it.
inline constexpr std::uint32_t kFileIsLink = kErrorFileIsLink;

// 0 when the file at target.path is still the one found there (or what the guard's own
// writes made of it), kFileSwapped when it is not, kFileIsLink when it was a link when
// found, or the Windows error.
std::uint32_t CheckFileTarget(const FileTarget& target);

// Writes a file whole through a temporary file beside it and a rename, so that a crash
// leaves the old or the new file, never half of one. The temporary file is made new under
// a name nobody can guess, never through a link another program planted, and is gone again
// after any failure; the rename moves the file written, by its handle. With `expected`,
// the file at path must still be that file (or still be missing) just before the rename,
// else nothing is written and kFileSwapped returned. A path that is a link is never
// written through. 0 or the Windows error.
std::uint32_t ReplaceFileBytes(const std::string& path, const std::string& bytes,
                               const FileIdentity* expected = nullptr);

// Deletes the file at path when it is still the expected one; 0 (also when already gone
// and expected missing), kFileSwapped, or the Windows error.
std::uint32_t RemoveFileIfSame(const std::string& path, const FileIdentity& expected);

// The names of the entries of a folder (no "." or ".."), folders only when foldersOnly.
// Empty when the folder is missing or cannot be listed.
std::vector<std::string> ListFolder(const std::string& folder, bool foldersOnly);

// A path joined with a name by a backslash.
std::string JoinPath(const std::string& folder, const std::string& name);

// The value of an environment variable (UTF-8), empty when unset.
std::string EnvironmentText(const char* name);

}  // namespace quillfence
