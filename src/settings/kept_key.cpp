#include "settings/kept_key.h"

#include <windows.h>

#include <utility>

#include "settings/registry_root.h"
#include "win/text.h"

namespace quillfence {

KeptKey::KeptKey(std::int32_t root, std::string path, RegistryView view, Access access)
    : root_(root), path_(std::move(path)), view_(view), access_(access) {}

KeptKey::KeptKey(const RegistryLocation& location, Access access)
    : KeptKey(location.root == RegistryRoot::kCurrentUser ? static_cast<std::int32_t>(0x80000001u)
                                                          : static_cast<std::int32_t>(0x80000002u),
              location.path, location.view, access) {}

void KeptKey::Forget() {
  key_.reset();
  ancestor_.reset();
  ancestorLength_ = 0;
  searched_ = false;
}

void* KeptKey::Open() {
  if (key_) return key_.get();
  const REGSAM access =
      (access_ == Access::kListSubkeys ? KEY_ENUMERATE_SUB_KEYS : KEY_QUERY_VALUE) |
      ViewAccess(view_);
  // The rest of the path below the kept ancestor. An ancestor that has been deleted
  // since is given up, and the whole path opened from the root.
  for (int attempt = 0; attempt < 2; ++attempt) {
    HKEY base = ancestor_ ? static_cast<HKEY>(ancestor_.get()) : RootHandle(root_);
    const std::string rest = ancestor_ ? path_.substr(ancestorLength_ + 1) : path_;
    HKEY key = nullptr;
    LONG status = ::RegOpenKeyExW(base, Widen(rest).c_str(), 0, access, &key);
    openStatus_ = status;
    if (status == ERROR_SUCCESS) {
      Forget();
      key_.reset(key);
      return key_.get();
    }
    if (status != ERROR_KEY_DELETED || !ancestor_) break;
    Forget();
  }
  if (searched_) return nullptr;
  // The key is missing: its deepest existing ancestor is kept for the next look.
  searched_ = true;
  for (std::size_t end = path_.find_last_of('\\'); end != std::string::npos && end > 0;
       end = path_.find_last_of('\\', end - 1)) {
    HKEY ancestor = nullptr;
    if (::RegOpenKeyExW(RootHandle(root_), Widen(path_.substr(0, end)).c_str(), 0,
                        KEY_QUERY_VALUE | ViewAccess(view_), &ancestor) == ERROR_SUCCESS) {
      ancestor_.reset(ancestor);
      ancestorLength_ = end;
      break;
    }
  }
  return nullptr;
}

std::int32_t KeptKey::Use(const std::function<std::int32_t(void* key)>& use) {
  std::int32_t status = ERROR_FILE_NOT_FOUND;
  for (int attempt = 0; attempt < 2; ++attempt) {
    void* key = Open();
    if (!key) return openStatus_;
    status = use(key);
    if (status != ERROR_KEY_DELETED) return status;
    Forget();
  }
  return status;
}

}  // namespace quillfence
