#include "settings/file_snapshot.h"

#include <windows.h>

#include <algorithm>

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

std::uint32_t ReplaceFileBytes(const std::string& path, const std::string& bytes) {
  const std::string temporary = path + ".qf-new";
  {
    // CreateFileW fails with INVALID_HANDLE_VALUE, which only UniqueFile holds as empty.
    UniqueFile file(::CreateFileW(Widen(temporary).c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return ::GetLastError();
    std::size_t done = 0;
    while (done < bytes.size()) {
      DWORD written = 0;
      DWORD want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 20));
      if (!::WriteFile(file.get(), bytes.data() + done, want, &written, nullptr)) {
        DWORD error = ::GetLastError();
        file.reset();
        ::DeleteFileW(Widen(temporary).c_str());
        return error;
      }
      done += written;
    }
    if (!::FlushFileBuffers(file.get())) {
      DWORD error = ::GetLastError();
      file.reset();
      ::DeleteFileW(Widen(temporary).c_str());
      return error;
    }
  }
  if (!::MoveFileExW(Widen(temporary).c_str(), Widen(path).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DWORD error = ::GetLastError();
    ::DeleteFileW(Widen(temporary).c_str());
    return error;
  }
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
