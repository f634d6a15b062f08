/*
 * Finds and ends the processes in the caller's session whose image file is a given exe.
 * GuardsRunningFrom walks a process snapshot, skipping its own process and other sessions, and
 * compares each image path with the wanted path as full paths, ignoring case. EndGuardsRunningFrom
 * terminates each match, then waits on the ones it ended under one shared deadline.
 */
#include "desktop/installed_guard.h"

#include <windows.h>

#include <tlhelp32.h>

#include <iterator>

#include "win/unique.h"

namespace quillfence {
namespace {

std::wstring FullPath(const std::wstring& path) {
  // The first call, with no buffer, returns the size needed including the terminating null. The
  // second returns the length without it, so the resize drops the null. If the first call fails,
  // the path is used as given; if the second fails, the result is empty and no process is found.
  DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  size = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  full.resize(size);
  return full;
}

// The comparison is ordinal with case ignored, so it does not depend on the user's locale.
bool SamePath(const std::wstring& a, const std::wstring& b) {
  return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// An image name that cannot be read gives an empty path, which never equals the non-empty wanted
// path.
std::wstring ImageOf(HANDLE process) {
  wchar_t path[MAX_PATH * 2];
  DWORD size = static_cast<DWORD>(std::size(path));
  if (!::QueryFullProcessImageNameW(process, 0, path, &size)) return {};
  return std::wstring(path, size);
}

}  // namespace

std::vector<std::uint32_t> GuardsRunningFrom(const std::wstring& exePath) {
  std::vector<std::uint32_t> found;
  std::wstring wanted = FullPath(exePath);
  DWORD session = 0;
  // Without its own session id there is nothing to filter by, so nothing is returned.
  if (wanted.empty() || !::ProcessIdToSessionId(::GetCurrentProcessId(), &session)) return found;
  // A kernel handle that, like CreateFile's, fails as INVALID_HANDLE_VALUE.
  UniqueFile snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return found;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more;
       more = ::Process32NextW(snapshot.get(), &entry)) {
    DWORD processSession = 0;
    if (entry.th32ProcessID == ::GetCurrentProcessId() ||
        !::ProcessIdToSessionId(entry.th32ProcessID, &processSession) ||
        processSession != session) {
      continue;
    }
    UniqueHandle process(
        ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
    if (process && SamePath(ImageOf(process.get()), wanted)) found.push_back(entry.th32ProcessID);
  }
  return found;
}

int EndGuardsRunningFrom(const std::wstring& exePath, std::uint32_t timeoutMs) {
  std::vector<UniqueHandle> ended;
  for (std::uint32_t id : GuardsRunningFrom(exePath)) {
    UniqueHandle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id));
    if (process && ::TerminateProcess(process.get(), 1)) ended.push_back(std::move(process));
  }
  // Its files are replaced or removed next: they must no longer be in use.
  DWORD start = ::GetTickCount();
  for (UniqueHandle& process : ended) {
    // The timeout is one budget shared by all the waits, and each wait gets only what is left. For
    // example, with 5000 ms and 3200 spent, the next wait is 1800 ms; once the budget is used up,
    // each wait is 0, which only checks. Unsigned subtraction keeps the spent time correct across
    // a tick-count wrap.
    DWORD spent = ::GetTickCount() - start;
    ::WaitForSingleObject(process.get(), spent < timeoutMs ? timeoutMs - spent : 0);
  }
  // This counts the processes that were terminated, whether or not they were gone by the deadline.
  return static_cast<int>(ended.size());
}

}  // namespace quillfence
