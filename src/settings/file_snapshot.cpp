#include "settings/file_snapshot.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

#include "win/text.h"
#include "win/unique.h"

namespace quillfence {
namespace {

std::uint64_t Ticks(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

bool Missing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_INVALID_NAME || error == ERROR_BAD_NETPATH;
}

}  // namespace

FileStamp StampOf(const std::string& path) {
  FileStamp stamp;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &data)) {
    DWORD error = ::GetLastError();
    if (!Missing(error)) stamp.error = error;
    return stamp;
  }
  stamp.exists = true;
  stamp.folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  stamp.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  stamp.writeTime = Ticks(data.ftLastWriteTime);
  return stamp;
}

FileBytes ReadFileBytes(const std::string& path, std::uint64_t maxBytes) {
  FileBytes result;
  UniqueFile file(::CreateFileW(Widen(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    DWORD error = ::GetLastError();
    result.stamp = StampOf(path);
    result.error = Missing(error) ? kFileMissing : error;
    return result;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.get(), &info)) {
    result.error = ::GetLastError();
    return result;
  }
  result.stamp.exists = true;
  result.stamp.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  result.stamp.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  result.stamp.writeTime = Ticks(info.ftLastWriteTime);
  if (result.stamp.folder) {
    result.error = ERROR_DIRECTORY;
    return result;
  }
  if (result.stamp.size > maxBytes) {
    result.error = kTooLarge;
    return result;
  }
  // Read to the end, however the size moved since the stamp, up to the cap.
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(result.stamp.size));
  std::size_t done = 0;
  for (;;) {
    if (done == bytes.size()) {
      if (bytes.size() >= maxBytes) break;
      bytes.resize(std::min<std::uint64_t>(maxBytes, bytes.size() + 4096));
    }
    DWORD read = 0;
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    if (!::ReadFile(file.get(), bytes.data() + done, want, &read, nullptr)) {
      result.error = ::GetLastError();
      return result;
    }
    if (read == 0) break;
    done += read;
  }
  if (done == bytes.size() && done >= maxBytes) {
    char extra = 0;
    DWORD read = 0;
    if (::ReadFile(file.get(), &extra, 1, &read, nullptr) && read == 1) {
      result.error = kTooLarge;
      return result;
    }
  }
  bytes.resize(done);
  result.bytes = std::move(bytes);
  return result;
}

namespace {

void ReadIdentity(const BY_HANDLE_FILE_INFORMATION& info, FileIdentity& identity) {
  identity.exists = true;
  identity.link = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  identity.volume = info.dwVolumeSerialNumber;
  identity.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

// Deletes the file behind the handle, whatever its name has become; a temporary file that
// goes by handle cannot take another file with it.
void DiscardByHandle(HANDLE file) {
  FILE_DISPOSITION_INFO discard{};
  discard.DeleteFile = TRUE;
  ::SetFileInformationByHandle(file, FileDispositionInfo, &discard, sizeof discard);
}

// A name for the temporary file beside path that no other program can guess beforehand,
// so that none can have put a link or a file of its own there.
std::wstring TemporaryNameFor(const std::wstring& path) {
  unsigned char random[16] = {};
  if (!BCRYPT_SUCCESS(
          ::BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    // Not random, but still refused by CREATE_NEW wherever anything stands already.
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    std::memcpy(random, &now, sizeof now);
    const DWORD id = ::GetCurrentProcessId();
    std::memcpy(random + sizeof now, &id, sizeof id);
  }
  static const wchar_t kHex[] = L"0123456789abcdef";
  std::wstring name = path + L".qf-";
  for (unsigned char byte : random) {
    name += kHex[byte >> 4];
    name += kHex[byte & 15];
  }
  return name + L".tmp";
}

bool Same(const FileIdentity& a, const FileIdentity& b) {
  if (!a.exists || !b.exists) return a.exists == b.exists;
  return a.volume == b.volume && a.index == b.index;
}

// What the guard's own writes and deletions made of a path, the newest last: each replaced
// one file (or none) by another (or none). An undo of several changes of one file writes
// it several times, each time as a new file; the later ones still act on the file asked
// about. A few steps are enough for that.
struct Step {
  FileIdentity from;
  FileIdentity to;
};
constexpr std::size_t kStepsKept = 32;
std::mutex stepsLock;
std::map<std::string, std::deque<Step>> steps;

void Succeed(const std::string& path, const FileIdentity& before, const FileIdentity& after) {
  std::lock_guard<std::mutex> lock(stepsLock);
  std::deque<Step>& made = steps[path];
  made.push_back({before, after});
  if (made.size() > kStepsKept) made.pop_front();
}

// Whether the file now at path is the one expected: that file, or what the guard's own
// writes made of it since.
bool IsExpected(const std::string& path, const FileIdentity& now, const FileIdentity& expected) {
  if (now.link) return false;
  if (Same(now, expected)) return true;
  std::lock_guard<std::mutex> lock(stepsLock);
  const auto found = steps.find(path);
  if (found == steps.end()) return false;
  FileIdentity at = expected;
  for (const Step& step : found->second) {
    if (Same(step.from, at)) at = step.to;
  }
  return Same(at, now);
}

}  // namespace

std::uint32_t CheckFileTarget(const FileTarget& target) {
  // A link found when asking is never written through; a refusal, not a swap.
  if (target.identity.link) return kFileIsLink;
  std::uint32_t error = 0;
  const FileIdentity now = IdentityOf(target.path, &error);
  if (error) return error;
  return IsExpected(target.path, now, target.identity) ? 0 : kFileSwapped;
}

std::uint64_t ContentMark(const std::string& path) {
  UniqueFile file(::CreateFileW(Widen(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return 0;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.get(), &info)) return 0;
  const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  std::string marked(24, '\0');
  const std::uint64_t index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  std::memcpy(marked.data(), &index, 8);
  std::memcpy(marked.data() + 8, &info.dwVolumeSerialNumber, 4);
  std::memcpy(marked.data() + 16, &size, 8);
  if (size <= kHashedFileBytes) {
    std::string bytes(static_cast<std::size_t>(size), '\0');
    DWORD read = 0;
    if (size && (!::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(size), &read, nullptr) ||
                 read != size)) {
      return 0;
    }
    marked += bytes;
  }
  unsigned char digest[32] = {};
  // One provider for the process: opening it costs more than hashing a small file.
  static const BCRYPT_ALG_HANDLE sha256 = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (!BCRYPT_SUCCESS(
            ::BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
      handle = nullptr;
    }
    return handle;
  }();
  if (!sha256 ||
      !BCRYPT_SUCCESS(::BCryptHash(sha256, nullptr, 0, reinterpret_cast<PUCHAR>(marked.data()),
                                   static_cast<ULONG>(marked.size()), digest, sizeof digest))) {
    return 0;
  }
  std::uint64_t mark = 0;
  std::memcpy(&mark, digest, 8);
  return mark == 0 ? 1 : mark;
}

FileIdentity IdentityOf(const std::string& path, std::uint32_t* error) {
  FileIdentity identity;
  if (error) *error = 0;
  // No access to the contents, and every kind of sharing: taking an identity never gets in
  // a browser's way. A link is opened as itself.
  UniqueFile file(
      ::CreateFileW(Widen(path).c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) {
    const DWORD failure = ::GetLastError();
    if (error && !Missing(failure)) *error = failure;
    return identity;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.get(), &info)) {
    if (error) *error = ::GetLastError();
    return identity;
  }
  ReadIdentity(info, identity);
  return identity;
}

FileIdentity ResolvedIdentityOf(const std::string& path, FileStamp& stamp) {
  FileIdentity identity;
  stamp = FileStamp{};
  UniqueFile file(::CreateFileW(Widen(path).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) {
    const DWORD failure = ::GetLastError();
    if (!Missing(failure)) stamp.error = failure;
    return identity;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.get(), &info)) {
    stamp.error = ::GetLastError();
    return identity;
  }
  ReadIdentity(info, identity);
  stamp.exists = true;
  stamp.folder = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  stamp.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  stamp.writeTime = Ticks(info.ftLastWriteTime);
  return identity;
}

std::uint32_t ReplaceFileBytes(const std::string& path, const std::string& bytes,
                               const FileIdentity* expected) {
  const std::wstring target = Widen(path);
  // The volume the file is to be on: the rename must stay on it to replace in one step.
  std::optional<std::uint32_t> volume;
  FileIdentity before = IdentityOf(path);
  if (expected && expected->exists) {
    volume = expected->volume;
  } else if (before.exists) {
    volume = before.volume;
  }
  // Others may read it, never write it: the handle stays open across the rename, and a
  // reader of the file (a browser, the guard's own check woken by the rename) that opens it
  // in that moment must not fail with a sharing violation.
  UniqueFile file(::CreateFileW(TemporaryNameFor(target).c_str(), GENERIC_WRITE | DELETE,
                                FILE_SHARE_READ, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return ::GetLastError();
  auto fail = [&file](DWORD error) {
    DiscardByHandle(file.get());
    return static_cast<std::uint32_t>(error);
  };
  // What was made must be a plain file of its own on the target's volume.
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.get(), &info)) return fail(::GetLastError());
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
      info.nNumberOfLinks != 1) {
    return fail(kFileSwapped);
  }
  if (volume && info.dwVolumeSerialNumber != *volume) return fail(ERROR_NOT_SAME_DEVICE);

  std::size_t done = 0;
  while (done < bytes.size()) {
    DWORD written = 0;
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
    if (!::WriteFile(file.get(), bytes.data() + done, want, &written, nullptr)) {
      return fail(::GetLastError());
    }
    done += written;
  }
  if (!::FlushFileBuffers(file.get())) return fail(::GetLastError());

  if (expected) {
    std::uint32_t error = 0;
    before = IdentityOf(path, &error);
    if (error) return fail(error);
    if (!IsExpected(path, before, *expected)) return fail(kFileSwapped);
  }
  // Windows refuses to replace a read-only file by a rename; Wine does not. The guard does
  // as Windows does on both: a file made read-only stays as its owner made it.
  const DWORD attributes = ::GetFileAttributesW(target.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    return fail(ERROR_ACCESS_DENIED);
  }
  // The rename goes by the handle: it moves the file just written, whatever another program
  // did to the temporary name meanwhile. A link at path is replaced, never written through.
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::memcpy(rename->FileName, target.c_str(), target.size() * sizeof(wchar_t));
  if (!::SetFileInformationByHandle(file.get(), FileRenameInfo, rename,
                                    static_cast<DWORD>(buffer.size()))) {
    return fail(::GetLastError());
  }
  FileIdentity after;
  ReadIdentity(info, after);
  Succeed(path, before, after);
  return 0;
}

std::uint32_t RemoveFileIfSame(const std::string& path, const FileIdentity& expected) {
  UniqueFile file(::CreateFileW(Widen(path).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) {
    const DWORD error = ::GetLastError();
    if (!Missing(error)) return error;
    return IsExpected(path, FileIdentity{}, expected) ? 0 : kFileSwapped;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.get(), &info)) return ::GetLastError();
  FileIdentity now;
  ReadIdentity(info, now);
  if (!IsExpected(path, now, expected)) return kFileSwapped;
  FILE_DISPOSITION_INFO discard{};
  discard.DeleteFile = TRUE;
  if (!::SetFileInformationByHandle(file.get(), FileDispositionInfo, &discard, sizeof discard)) {
    return ::GetLastError();
  }
  Succeed(path, now, FileIdentity{});
  return 0;
}

std::vector<std::string> ListFolder(const std::string& folder, bool foldersOnly) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW data{};
  HANDLE find = ::FindFirstFileExW(Widen(JoinPath(folder, "*")).c_str(), FindExInfoBasic, &data,
                                   FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    if (foldersOnly && !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    names.push_back(Narrow(name));
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
  return names;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '\\' || folder.back() == '/') return folder + name;
  return folder + "\\" + name;
}

std::string EnvironmentText(const char* name) {
  const std::wstring wide = Widen(name);
  DWORD size = ::GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  size = ::GetEnvironmentVariableW(wide.c_str(), value.data(), size);
  value.resize(size);
  return Narrow(value);
}

}  // namespace quillfence
