#include "settings/browser_actions.h"

#include <windows.h>
#include <shellapi.h>

#include "settings/file_snapshot.h"
#include "settings/modRegistry.h"
#include "win/text.h"
#include "win/unique.h"

namespace quillfence {

std::string AppPathOf(const std::string& imageName) {
  const std::string key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + imageName;
  for (RegistryRoot root : {RegistryRoot::kCurrentUser, RegistryRoot::kLocalMachine}) {
    std::string path = ReadText(RegistryLocation{root, key, RegistryView::kDefault}, "", "");
    // The entry may be quoted, as a command line would be.
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"') {
      path = path.substr(1, path.size() - 2);
    }
    if (!path.empty()) return path;
  }
  return {};
}

std::uint32_t StartProgram(const std::string& program, const std::string& arguments) {
  const std::wstring file = Widen(program);
  const std::wstring parameters = Widen(arguments);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.lpParameters = parameters.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (::ShellExecuteExW(&info)) return 0;
  return ::GetLastError();
}

std::uint32_t WriteResetTrigger(const std::string& keyPath, const std::string& toolName) {
  UniqueHkey key;
  LSTATUS status = ::RegCreateKeyExW(HKEY_CURRENT_USER, Widen(keyPath).c_str(), 0, nullptr, 0,
                                     KEY_SET_VALUE, nullptr, key.put(), nullptr);
  if (status != ERROR_SUCCESS) return static_cast<std::uint32_t>(status);
  const std::wstring tool = Widen(toolName);
  status = ::RegSetValueExW(key.get(), L"ToolName", 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(tool.c_str()),
                            static_cast<DWORD>((tool.size() + 1) * sizeof(wchar_t)));
  if (status == ERROR_SUCCESS) {
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    const std::uint64_t stamp = (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
    status = ::RegSetValueExW(key.get(), L"Timestamp", 0, REG_QWORD,
                              reinterpret_cast<const BYTE*>(&stamp), sizeof(stamp));
  }
  return static_cast<std::uint32_t>(status);
}

bool FileHeldExclusively(const std::string& path) {
  HANDLE file = ::CreateFileW(Widen(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_SHARING_VIOLATION;
  ::CloseHandle(file);
  return false;
}

std::uint32_t DeletePath(const std::string& path) {
  const std::wstring wide = Widen(path);
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : error;
  }
  // A link is removed itself, never what it points to.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    for (const std::string& name : ListFolder(path, false)) {
      if (std::uint32_t status = DeletePath(JoinPath(path, name))) return status;
    }
    return ::RemoveDirectoryW(wide.c_str()) ? 0 : ::GetLastError();
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    return ::RemoveDirectoryW(wide.c_str()) ? 0 : ::GetLastError();
  }
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    ::SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  return ::DeleteFileW(wide.c_str()) ? 0 : ::GetLastError();
}

}  // namespace quillfence
