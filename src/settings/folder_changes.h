// What the change watch knows about its folders, for whoever reads them without waiting:
// a number per folder that moves whenever something in it may have changed. A reader that
// remembers the number it last saw lists the folder again only when it has moved, and
// arms no notification of its own on a folder the watch already arms.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quillfence {

class FolderChanges {
 public:
  // The folder's number: it moves after each notification about the folder's entries or
  // its name, once the watch has armed it again, and whenever its registration was made
  // afresh. Nothing while the folder is not watched (not asked for, not armed, the watch
  // stopped): the caller then finds its changes another way.
  virtual std::optional<std::uint64_t> ChangesOf(const std::string& folder) const = 0;

 protected:
  ~FolderChanges() = default;
};

}  // namespace quillfence
