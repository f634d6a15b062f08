// What the change watch knows about what it arms, for whoever reads without waiting: a
// number per folder that moves whenever something in it may have changed, and one number
// for everything the watch arms. A reader that remembers the number it last saw lists the
// folder again only when it has moved, and arms no notification of its own on a folder the
// watch already arms; a check that remembers the watch's number knows that no place the
// watch arms has changed since.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quillfence {

struct WatchedKey;

class FolderChanges {
 public:
  // The folder's number: it moves after each notification about the folder's entries or
  // its name, once the watch has armed it again, and whenever its registration was made
  // afresh. Nothing while the folder is not watched (not asked for, not armed, the watch
  // stopped): the caller then finds its changes another way.
  virtual std::optional<std::uint64_t> ChangesOf(const std::string& folder) const = 0;

  // The number of everything the watch arms, keys and folders alike: it moves after any
  // registration fired or was made afresh, once the watch has armed again and before it
  // reports, and whenever what is armed changed. Nothing while something the watch was
  // asked for is not armed (a key this user may not open, a folder held without sharing,
  // a wait that failed) or the watch is stopped: not every change is then notified.
  virtual std::optional<std::uint64_t> AllChanges() const = 0;

  // Whether the key is among those the watch was made to arm.
  virtual bool Watches(const WatchedKey& key) const = 0;

 protected:
  ~FolderChanges() = default;
};

}  // namespace quillfence
