#include "settings/cRegistry.h"

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <iterator>
#include <exception>
#include <new>

#include "settings/registry_root.h"
#include "win/error.h"
#include "win/paths.h"
#include "win/text.h"
#include "win/unique.h"

namespace quillfence {
namespace {

// "<exe name without extension>.cRegistry"
std::string ErrorSource() {
  std::string name = ExePath();
  if (auto slash = name.find_last_of("\\/"); slash != std::string::npos) name.erase(0, slash + 1);
  if (auto dot = name.find_last_of('.'); dot != std::string::npos) name.erase(dot);
  return name + ".cRegistry";
}

}  // namespace

bool cRegistry::EnumerateSections(std::vector<std::string>& sSect, std::int32_t& iSectCount) {
  iSectCount = 0;
  sSect.clear();
  listed_ = false;

  std::string description;
  try {
    if (!kept_) kept_.emplace(classKey_, sectionKey_, view_, KeptKey::Access::kListSubkeys);
    // Key names run to 255 characters, 256 bytes with the NUL. A name that still does not
    // fit is passed over instead of ending the listing: one odd subkey placed first must
    // not hide every subkey after it. Any other failing index (ERROR_NO_MORE_ITEMS at the
    // end) ends the listing quietly; a key deleted since the last listing is listed again
    // under its name.
    std::int32_t status = kept_->Use([&](void* handle) -> std::int32_t {
      sSect.clear();
      iSectCount = 0;
      wchar_t buffer[256];
      for (DWORD index = 0;; ++index) {
        std::wmemset(buffer, 0, std::size(buffer));
        LONG status = ::RegEnumKeyW(static_cast<HKEY>(handle), index, buffer,
                                    static_cast<DWORD>(std::size(buffer)));
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS) return status;
        sSect.push_back(Narrow(std::wstring_view(buffer, wcsnlen(buffer, std::size(buffer)))));
        ++iSectCount;
      }
    });
    status_ = status;
    listed_ = status == ERROR_NO_MORE_ITEMS || status == ERROR_FILE_NOT_FOUND;
    return true;
  } catch (const std::bad_alloc&) {
    description = "Out of memory";
  } catch (const std::exception& error) {
    description = error.what();
  }
  kept_.reset();
  throw Error(kErrorNumber, ErrorSource(), description);
}

void cRegistry::Location(const RegistryLocation& location) {
  ClassKey(location.root == RegistryRoot::kCurrentUser ? static_cast<std::int32_t>(0x80000001u)
                                                       : static_cast<std::int32_t>(0x80000002u));
  SectionKey(location.path);
  View(location.view);
}

}  // namespace quillfence
