/*
 * Lets the guard hand a profile's undo to the browser: writing a reset request below HKCU, finding
 * a browser's program from its App Paths entry, starting it at a page with ShellExecuteExW or
 * through a test hook, testing whether it holds a profile's lock file, and making or removing
 * profile folders and files. RegisteredProgramOf rests on ReadDefaultText, which reads a key's
 * unnamed value; StartBrowserAt calls it first and fails with ERROR_FILE_NOT_FOUND when it finds
 * nothing.
 */
#include "settings/browser_requests.h"

#include <windows.h>

#include <shellapi.h>

#include <mutex>

#include "win/text.h"
#include "win/unique.h"

namespace quillfence {
namespace {

std::mutex hookMutex;
BrowserStartHook& Hook() {
  static BrowserStartHook hook;
  return hook;
}

std::string ReadDefaultText(HKEY root, const std::wstring& path) {
  UniqueHkey key;
  if (::RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) {
    return {};
  }
  DWORD type = 0, size = 0;
  // The first query only sizes the value; a non-string type, an empty value or one over 64 KiB is
  // treated as no entry at all.
  if (::RegQueryValueExW(key.get(), nullptr, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ) || size == 0 || size > 64 * 1024) {
    return {};
  }
  // One spare character beyond the reported size keeps the text terminated even when the stored
  // string lacks its own null: 10 bytes give 5 characters plus 1.
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  if (::RegQueryValueExW(key.get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text.data()),
                         &size) != ERROR_SUCCESS) {
    return {};
  }
  // Cuts the text at its first null, dropping the terminator and any padding the registry
  // returned.
  text.resize(wcsnlen(text.c_str(), text.size()));
  // A path written with its quotes is the same path.
  if (text.size() >= 2 && text.front() == L'"' && text.back() == L'"') {
    text = text.substr(1, text.size() - 2);
  }
  return Narrow(text);
}

}  // namespace

std::uint32_t WriteResetRequest(const std::string& keyPath, const std::string& toolName) {
  UniqueHkey key;
  LSTATUS status = ::RegCreateKeyExW(HKEY_CURRENT_USER, Widen(keyPath).c_str(), 0, nullptr, 0,
                                     KEY_SET_VALUE, nullptr, key.put(), nullptr);
  if (status != ERROR_SUCCESS) return static_cast<std::uint32_t>(status);
  const std::wstring name = Widen(toolName);
  // The length counts the terminating null, as REG_SZ data should.
  status = ::RegSetValueExW(key.get(), L"ToolName", 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(name.c_str()),
                            static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t)));
  if (status != ERROR_SUCCESS) return static_cast<std::uint32_t>(status);
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  // The two 32-bit halves of the FILETIME form one 64-bit count of 100-nanosecond intervals since
  // 1601.
  const std::uint64_t ticks = (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
  status = ::RegSetValueExW(key.get(), L"Timestamp", 0, REG_QWORD,
                            reinterpret_cast<const BYTE*>(&ticks), sizeof ticks);
  return static_cast<std::uint32_t>(status);
}

std::string RegisteredProgramOf(const std::string& imageName) {
  const std::wstring path =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + Widen(imageName);
  std::string program = ReadDefaultText(HKEY_CURRENT_USER, path);
  if (program.empty()) program = ReadDefaultText(HKEY_LOCAL_MACHINE, path);
  return program;
}

std::uint32_t StartBrowserAt(const std::string& imageName, const std::string& argument) {
  const std::string program = RegisteredProgramOf(imageName);
  if (program.empty()) return ERROR_FILE_NOT_FOUND;
  {
    std::lock_guard lock(hookMutex);
    // The hook runs under the lock, so it must not call SetBrowserStartHook.
    if (Hook()) return Hook()(program, argument);
  }
  const std::wstring file = Widen(program);
  const std::wstring parameters = Widen(argument);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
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

bool HeldExclusively(const std::string& path) {
  UniqueFile file(::CreateFileW(Widen(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() != INVALID_HANDLE_VALUE) return false;
  const DWORD error = ::GetLastError();
  // Only a sharing or lock violation means a holder; a missing file or a denied access counts as
  // free.
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

bool EnsureFolder(const std::string& folder) {
  const std::wstring wide = Widen(folder);
  DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  const std::size_t slash = folder.find_last_of('\\');
  // slash > 2 keeps the climb from trying to create a drive root such as C:.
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

}  // namespace quillfence
