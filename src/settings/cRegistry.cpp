#include "settings/cRegistry.h"

#include <windows.h>

#include <cstring>
#include <exception>
#include <new>

#include "settings/registry_root.h"
#include "win/error.h"
#include "win/unique.h"

namespace quillfence {
namespace {

// "<exe name without extension>.cRegistry"
std::string ErrorSource() {
  char path[MAX_PATH] = {};
  DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string name(path, length);
  if (auto slash = name.find_last_of("\\/"); slash != std::string::npos) name.erase(0, slash + 1);
  if (auto dot = name.find_last_of('.'); dot != std::string::npos) name.erase(dot);
  return name + ".cRegistry";
}

}  // namespace

bool cRegistry::EnumerateSections(std::vector<std::string>& sSect, std::int32_t& iSectCount) {
  iSectCount = 0;
  sSect.clear();

  UniqueHkey key;
  std::string description;
  try {
    if (::RegOpenKeyExA(RootHandle(classKey_), sectionKey_.c_str(), 0, KEY_ENUMERATE_SUB_KEYS,
                        key.put()) != ERROR_SUCCESS) {
      return true;
    }
    // A name of 255 characters or more does not fit; like every other failing index
    // (ERROR_NO_MORE_ITEMS at the end) it ends the listing quietly.
    char buffer[255];
    for (DWORD index = 0;; ++index) {
      std::memset(buffer, 0, sizeof buffer);
      if (::RegEnumKeyA(key.get(), index, buffer, sizeof buffer) != ERROR_SUCCESS) break;
      sSect.emplace_back(buffer, strnlen(buffer, sizeof buffer));
      ++iSectCount;
    }
    return true;
  } catch (const std::bad_alloc&) {
    description = "Out of memory";
  } catch (const std::exception& error) {
    description = error.what();
  }
  key.reset();
  throw Error(kErrorNumber, ErrorSource(), description);
}

}  // namespace quillfence
