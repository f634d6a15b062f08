#include "settings/cRegistry.h"

#include <windows.h>

#include <exception>
#include <new>

#include "win/error.h"
#include "win/paths.h"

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
    // A key deleted since the last listing is listed again under its name.
    std::int32_t status = kept_->Use([&](const RegistryKey& key) {
      std::int32_t listed = key.ListSubkeys(sSect);
      iSectCount = static_cast<std::int32_t>(sSect.size());
      return listed;
    });
    // A key listed to its end answers as the last index did, ERROR_NO_MORE_ITEMS.
    status_ = status == ERROR_SUCCESS ? ERROR_NO_MORE_ITEMS : status;
    listed_ = status_ == ERROR_NO_MORE_ITEMS || status_ == ERROR_FILE_NOT_FOUND;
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
  ClassKey(RootValue(location.root));
  SectionKey(location.path);
  View(location.view);
}

}  // namespace quillfence
