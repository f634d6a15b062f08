/*
 * Does the system-side work of undos a browser must take part in: finding a browser's executable
 * through App Paths and starting it with ShellExecuteExW, or passing it to a test hook instead;
 * writing a reset trigger; probing a lock file for a holder that refuses sharing; and creating or
 * deleting profile folders and files. The hook sits in a function-local static guarded by
 * hookMutex. Deletion counts a path that is already gone as success, so an undo can run twice.
 */
#include "settings/browser_actions.h"

#include <windows.h>

#include <shellapi.h>

#include <mutex>

#include "settings/file_snapshot.h"
#include "settings/modRegistry.h"
#include "settings/registry_key.h"
#include "win/text.h"
#include "win/unique.h"

namespace quillfence {
namespace {

std::mutex hookMutex;
BrowserStartHook& Hook() {
  static BrowserStartHook hook;
  return hook;
}

// The full path of an installed program's executable; empty when no App Paths entry
// names one.
std::string AppPathOf(const std::string& imageName) {
  const std::string key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + imageName;
  // The user's entry wins over the machine's: the first non-empty path found is returned.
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

}  // namespace

std::uint32_t StartBrowserAt(const std::string& imageName, const std::string& arguments) {
  const std::string program = AppPathOf(imageName);
  if (program.empty()) return ERROR_FILE_NOT_FOUND;
  {
    std::lock_guard lock(hookMutex);
    // The hook runs with the lock held, so a hook must not call SetBrowserStartHook itself.
    if (Hook()) return Hook()(program, arguments);
  }
  const std::wstring file = Widen(program);
  const std::wstring parameters = Widen(arguments);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // NOASYNC makes the call finish before it returns, while file and parameters still live; NO_UI
  // keeps error dialogs away, so a failure shows only as the returned code.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.lpParameters = parameters.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info)) return ::GetLastError();
  return 0;
}

void SetBrowserStartHook(BrowserStartHook hook) {
  std::lock_guard lock(hookMutex);
  Hook() = std::move(hook);
}

std::uint32_t WriteResetTrigger(const std::string& keyPath, const std::string& toolName) {
  RegistryKey key;
  std::int32_t status = key.Create({RegistryRoot::kCurrentUser, keyPath, RegistryView::kDefault},
                                   RegistryKey::kSetValues);
  if (status == ERROR_SUCCESS) status = key.WriteText("ToolName", toolName);
  if (status != ERROR_SUCCESS) return static_cast<std::uint32_t>(status);
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  // FILETIME splits the 100-nanosecond count since 1601 into two 32-bit halves; joined, they form
  // the one number REG_QWORD stores, written as the integer's own little-endian bytes.
  const std::uint64_t ticks = (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
  TypedValue timestamp{REG_QWORD, std::string(reinterpret_cast<const char*>(&ticks), sizeof ticks)};
  return static_cast<std::uint32_t>(key.Write("Timestamp", timestamp));
}

bool HeldExclusively(const std::string& path) {
  // Sharing everything, the open fails only on a holder that shares nothing: another
  // program that merely reads the file (a virus scanner, a backup) is no running browser.
  UniqueFile file(::CreateFileW(Widen(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file) return false;
  const DWORD error = ::GetLastError();
  // Any other failure, such as a missing file or a denied access, counts as not held.
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

bool EnsureFolder(const std::string& folder) {
  const std::wstring wide = Widen(folder);
  DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const std::size_t slash = folder.find_last_of('\\');
  // slash > 2 stops the climb at a drive root: for C:\a\b the parent C:\a is ensured first, but
  // for C:\a the slash is at index 2 and C: itself is never made.
  if (slash != std::string::npos && slash > 2 && !EnsureFolder(folder.substr(0, slash))) {
    return false;
  }
  return ::CreateDirectoryW(wide.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS;
}

std::uint32_t RemoveFile(const std::string& path) {
  if (::DeleteFileW(Widen(path).c_str())) return 0;
  const DWORD error = ::GetLastError();
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : error;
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
      // Children go first, as RemoveDirectoryW removes only an empty folder; the first failure
      // ends the walk and is returned.
      if (std::uint32_t status = DeletePath(JoinPath(path, name))) return status;
    }
  }
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    return ::RemoveDirectoryW(wide.c_str()) ? 0 : ::GetLastError();
  }
  // DeleteFileW refuses a read-only file, so the flag is cleared first.
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    ::SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  return RemoveFile(path);
}

}  // namespace quillfence
