// The installer's own custom action, a DLL in the package's Binary table: whichever
// package runs brings it along, also when it removes an older version.
#include <windows.h>

#include <msi.h>
#include <msiquery.h>

#include <iterator>
#include <string>

#include "desktop/installed_guard.h"
#include "win/unique.h"

namespace {

using quillfence::Unique;

inline void CloseMsiHandle(MSIHANDLE handle) {
  ::MsiCloseHandle(handle);
}
using UniqueMsiHandle = Unique<MSIHANDLE, CloseMsiHandle>;

constexpr DWORD kWaitForEndMs = 10000;

std::wstring Property(MSIHANDLE install, const wchar_t* name) {
  wchar_t empty[1] = L"";
  DWORD size = 0;
  if (::MsiGetPropertyW(install, name, empty, &size) != ERROR_MORE_DATA) return {};
  std::wstring value(++size, L'\0');
  if (::MsiGetPropertyW(install, name, value.data(), &size) != ERROR_SUCCESS) return {};
  value.resize(size);
  return value;
}

// Where the guard's component is installed now, by any product of any version: the
// older product that an upgrade removes may have been put in another folder than this
// package names, and its own removal, run later, ends nothing there.
std::wstring InstalledGuardComponent(MSIHANDLE install) {
  UniqueMsiHandle database(::MsiGetActiveDatabase(install));
  UniqueMsiHandle view;
  if (!database ||
      ::MsiDatabaseOpenViewW(database.get(),
                             L"SELECT `ComponentId` FROM `Component` WHERE `Component` = 'Guard'",
                             view.put()) != ERROR_SUCCESS) {
    return {};
  }
  UniqueMsiHandle record;
  if (::MsiViewExecute(view.get(), 0) != ERROR_SUCCESS ||
      ::MsiViewFetch(view.get(), record.put()) != ERROR_SUCCESS) {
    return {};
  }
  wchar_t id[64] = {};
  DWORD size = static_cast<DWORD>(std::size(id));
  if (::MsiRecordGetStringW(record.get(), 1, id, &size) != ERROR_SUCCESS) return {};
  wchar_t path[MAX_PATH * 2] = {};
  size = static_cast<DWORD>(std::size(path));
  if (::MsiLocateComponentW(id, path, &size) != INSTALLSTATE_LOCAL) return {};
  return path;
}

}  // namespace

// Before files are replaced or removed: ends the guards of this session that run from
// the installed program file, and only those. The result is always success: a guard
// that cannot be ended must not stop the install.
extern "C" __declspec(dllexport) UINT __stdcall EndInstalledGuard(MSIHANDLE install) {
  try {
    std::wstring folder = Property(install, L"INSTALLDIR");
    if (!folder.empty()) {
      if (folder.back() != L'\\') folder += L'\\';
      quillfence::EndGuardsRunningFrom(folder + L"quillfence.exe", kWaitForEndMs);
    }
    std::wstring located = InstalledGuardComponent(install);
    if (!located.empty()) quillfence::EndGuardsRunningFrom(located, kWaitForEndMs);
  } catch (...) {
  }
  return ERROR_SUCCESS;
}
