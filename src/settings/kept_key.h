// A registry key kept open between calls, for a caller that reads the same key several
// times a second: each opening is a round trip to the registry, and in the 32-bit view one
// per part of the path. A key that is deleted is opened again by name at the next call (a
// handle to a deleted key reads nothing, and the key created again under the same name is
// another key). While the key does not exist, the deepest part of its path that does is
// kept instead, so that looking for the key again is one opening of the missing rest.
#pragma once

#include <cstdint>
#include <functional>
#include <cstddef>
#include <string>

#include "settings/registry_key.h"
#include "settings/registry_location.h"

namespace quillfence {

class KeptKey {
 public:
  // What the key is opened for.
  enum class Access { kReadValues, kListSubkeys };

  KeptKey(const RegistryLocation& location, Access access);
  // root: a root handle value such as 0x80000002, for the key enumerator, whose callers
  // name any root by its handle value.
  KeptKey(std::int32_t root, std::string path, RegistryView view, Access access);

  // Runs `use` on the open key and returns what it returns, a Windows error code. When
  // that says the key has been deleted, the key is opened again by name and `use` runs
  // once more. When the key cannot be opened, returns the opening's error without running
  // `use`: ERROR_FILE_NOT_FOUND (2) while the key does not exist.
  std::int32_t Use(const std::function<std::int32_t(const RegistryKey& key)>& use);

  // Closes what is kept (the next call opens by name again).
  void Forget();

 private:
  const RegistryKey* Open();
  std::int32_t root_;
  std::string path_;
  RegistryView view_;
  Access access_;
  // The key, or while the key is missing its deepest existing ancestor and the length of
  // the part of the path that the ancestor stands for. Whether the ancestor has been
  // looked for: with none found, the root is the base.
  RegistryKey key_;
  RegistryKey ancestor_;
  std::size_t ancestorLength_ = 0;
  bool searched_ = false;
  // What the last failed opening of the key answered.
  std::int32_t openStatus_ = 0;
};

}  // namespace quillfence
