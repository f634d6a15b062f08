#include "desktop/history_file.h"

#include <windows.h>

#include <shlobj.h>

#include <algorithm>
#include <cstdio>

#include "settings/file_snapshot.h"
#include "win/text.h"
#include "win/unique.h"

namespace quillfence {
namespace {

constexpr char kBom[] = "\xEF\xBB\xBF";
constexpr DWORD kBomSize = 3;

std::wstring FolderOf(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// Opens the file for appending, creating it (and its folder) when missing. Others may
// read, write, rename or delete it meanwhile: a viewer must never block the guard.
HANDLE OpenForAppend(const std::wstring& path) {
  std::wstring folder = FolderOf(path);
  if (!folder.empty()) ::CreateDirectoryW(folder.c_str(), nullptr);
  return ::CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_DATA,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool WriteAll(HANDLE file, const std::string& bytes) {
  LARGE_INTEGER end{};
  if (!::SetFilePointerEx(file, end, nullptr, FILE_END)) return false;
  DWORD written = 0;
  return ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

std::uint64_t SizeOf(HANDLE file) {
  LARGE_INTEGER size{};
  return ::GetFileSizeEx(file, &size) ? static_cast<std::uint64_t>(size.QuadPart) : 0;
}

// Whether the file's last byte ends a line: a line cut short by a crash must not swallow
// the next one.
bool EndsWithLineEnd(HANDLE file, std::uint64_t size) {
  if (size <= kBomSize) return true;
  LARGE_INTEGER last{};
  last.QuadPart = static_cast<LONGLONG>(size - 1);
  char byte = 0;
  DWORD read = 0;
  if (!::SetFilePointerEx(file, last, nullptr, FILE_BEGIN) ||
      !::ReadFile(file, &byte, 1, &read, nullptr) || read != 1) {
    return true;
  }
  return byte == '\n';
}

// A new file starts with a byte order mark so that every editor reads it as UTF-8.
bool WriteLine(HANDLE file, const std::string& line) {
  std::uint64_t size = SizeOf(file);
  std::string bytes;
  if (size == 0) {
    bytes = kBom;
  } else if (!EndsWithLineEnd(file, size)) {
    bytes = "\r\n";
  }
  bytes += line;
  if (!WriteAll(file, bytes)) return false;
  ::FlushFileBuffers(file);
  return true;
}

// The newest whole lines of the file that fit in `keep` bytes, read from its end only (a
// file that grew for a long time is not read whole). `from` is where they begin.
bool ReadNewestLines(const std::wstring& path, std::uint64_t keep, std::string* lines,
                     std::uint64_t* from) {
  UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  std::uint64_t size = SizeOf(file.get());
  if (size <= kBomSize + keep) return false;
  // One byte more than is kept: when it is a line end, the kept part starts a line.
  std::string chunk(static_cast<size_t>(keep) + 1, '\0');
  LARGE_INTEGER start{};
  start.QuadPart = static_cast<LONGLONG>(size - chunk.size());
  DWORD read = 0;
  if (!::SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN) ||
      !::ReadFile(file.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &read, nullptr) ||
      read != chunk.size()) {
    return false;
  }
  size_t lineStart = chunk.find('\n');
  if (lineStart == std::string::npos) lineStart = chunk.size() - 1;  // one line longer than all
  *lines = chunk.substr(lineStart + 1);
  *from = size - lines->size();
  return true;
}

// The new content goes to a file of its own and replaces the history in one rename, so
// the history is at every moment either the old file or the new one.
bool ReplaceThroughTemporaryFile(const std::wstring& path, const std::string& bytes) {
  return ReplaceFileBytes(Narrow(path), bytes) == 0;
}

// The last resort when the history cannot be replaced (a viewer holds it without sharing
// its deletion): the kept lines move to the front of the file itself. They are read from
// the end and written over the oldest lines, which they never reach, so a crash half-way
// leaves them whole at the end (after a new beginning that repeats part of them).
bool RewriteInPlace(const std::wstring& path, const std::string& bytes, std::uint64_t from) {
  if (bytes.size() > from) return false;
  UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  LARGE_INTEGER start{};
  DWORD written = 0;
  return ::SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN) &&
         ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                     nullptr) &&
         written == bytes.size() && ::FlushFileBuffers(file.get()) && ::SetEndOfFile(file.get()) &&
         ::FlushFileBuffers(file.get());
}

// Drops the oldest half of the file, keeping at most `limit` bytes of its newest lines.
void DropOldestHalf(const std::wstring& path, std::uint64_t size, std::uint64_t limit) {
  std::uint64_t keep = std::min(limit, (size - kBomSize) / 2);
  std::string lines;
  std::uint64_t from = 0;
  if (!ReadNewestLines(path, keep, &lines, &from)) return;
  std::string bytes = kBom + lines;
  if (!ReplaceThroughTemporaryFile(path, bytes)) RewriteInPlace(path, bytes, from);
}

}  // namespace

std::string HistoryTimestamp() {
  SYSTEMTIME now{};
  ::GetLocalTime(&now);
  char text[32];
  std::snprintf(text, sizeof(text), "%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth,
                now.wDay, now.wHour, now.wMinute, now.wSecond);
  return text;
}

HistoryFile::HistoryFile(std::wstring path, std::uint64_t limitBytes)
    : path_(std::move(path)), limitBytes_(limitBytes) {}

std::wstring HistoryFile::DefaultPath() {
  PWSTR folder = nullptr;
  std::wstring path;
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &folder)) &&
      folder) {
    path = std::wstring(folder) + L"\\Quillfence\\history.log";
  }
  ::CoTaskMemFree(folder);
  return path;
}

std::wstring HistoryFile::OldPath() const {
  std::wstring folder = FolderOf(path_);
  return (folder.empty() ? std::wstring() : folder + L"\\") + L"history.old.log";
}

bool HistoryFile::EnsureExists() {
  if (!enabled()) return false;
  UniqueFile file(OpenForAppend(path_));
  if (!file) return false;
  return SizeOf(file.get()) > 0 || WriteAll(file.get(), kBom);
}

bool HistoryFile::Append(const std::string& utf8Text) {
  if (!enabled()) return false;
  try {
    // One line per entry, whatever the text holds.
    std::string line = HistoryTimestamp() + VisibleText(utf8Text) + "\r\n";
    UniqueFile file(OpenForAppend(path_));
    if (!file) return false;
    std::uint64_t size = SizeOf(file.get());
    if (size > kBomSize && size + line.size() > limitBytes_) {
      // The earlier lines move aside in one rename. When that fails (a viewer holds a file
      // without sharing its deletion), this file grows a little and the next line tries
      // again. A rename that stays blocked (something else named history.old.log) must
      // not let the file grow without end: at twice the limit its oldest half goes.
      file.reset();
      bool rotated = ::MoveFileExW(path_.c_str(), OldPath().c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
      if (!rotated && size + line.size() > 2 * limitBytes_) {
        DropOldestHalf(path_, size, limitBytes_);
      }
      file.reset(OpenForAppend(path_));
      if (!file) return false;
    }
    return WriteLine(file.get(), line);
  } catch (...) {
    return false;
  }
}

}  // namespace quillfence
