#include "settings/kept_key.h"

#include <windows.h>

#include <utility>

namespace quillfence {

KeptKey::KeptKey(std::int32_t root, std::string path, RegistryView view, Access access)
    : root_(root), path_(std::move(path)), view_(view), access_(access) {}

KeptKey::KeptKey(const RegistryLocation& location, Access access)
    : KeptKey(RootValue(location.root), location.path, location.view, access) {}

void KeptKey::Forget() {
  key_.Close();
  ancestor_.Close();
  ancestorLength_ = 0;
  searched_ = false;
}

const RegistryKey* KeptKey::Open() {
  if (key_) return &key_;
  const std::uint32_t access =
      access_ == Access::kListSubkeys ? RegistryKey::kListSubkeys : RegistryKey::kQueryValues;
  // The rest of the path below the kept ancestor. An ancestor that has been deleted
  // since is given up, and the whole path opened from the root.
  for (int attempt = 0; attempt < 2; ++attempt) {
    RegistryKey key;
    openStatus_ = ancestor_ ? key.Open(ancestor_, path_.substr(ancestorLength_ + 1), access)
                            : key.Open(root_, path_, view_, access);
    if (openStatus_ == ERROR_SUCCESS) {
      Forget();
      key_ = std::move(key);
      return &key_;
    }
    if (openStatus_ != ERROR_KEY_DELETED || !ancestor_) break;
    Forget();
  }
  if (searched_) return nullptr;
  // The key is missing: its deepest existing ancestor is kept for the next look.
  searched_ = true;
  for (std::size_t end = path_.find_last_of('\\'); end != std::string::npos && end > 0;
       end = path_.find_last_of('\\', end - 1)) {
    if (ancestor_.Open(root_, path_.substr(0, end), view_, RegistryKey::kQueryValues) ==
        ERROR_SUCCESS) {
      ancestorLength_ = end;
      break;
    }
  }
  return nullptr;
}

std::int32_t KeptKey::Use(const std::function<std::int32_t(const RegistryKey& key)>& use) {
  std::int32_t status = ERROR_FILE_NOT_FOUND;
  for (int attempt = 0; attempt < 2; ++attempt) {
    const RegistryKey* key = Open();
    if (!key) return openStatus_;
    status = use(*key);
    if (status != ERROR_KEY_DELETED) return status;
    Forget();
  }
  return status;
}

}  // namespace quillfence
