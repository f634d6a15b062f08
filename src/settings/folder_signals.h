// Change notifications on a few folders, polled instead of waited on: whoever reads the
// folders asks Changed() first and lists them again only when something in them may have
// changed since the last call. A folder that does not exist is waited for on its nearest
// existing ancestor, and one that exists on its parent as well, for names, so that a
// folder deleted and made again is armed anew.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "settings/change_watch.h"

namespace quillfence {

// What a folder's notification is armed on: the folder itself with the filter of its
// entries, or, while it does not exist, its nearest existing ancestor for names only
// (its appearance is what is waited for). Empty path: nothing to arm on.
struct FolderTarget {
  WatchedFolder folder;
  std::uint32_t filter = 0;
  bool exists = false;
};
FolderTarget TargetOf(const WatchedFolder& folder);
// What a folder's notifications are armed on: its target and, while the folder exists, its
// parent for names (a folder deleted empty tells nothing inside it). None when nothing
// short of the drive's root exists.
std::vector<FolderTarget> TargetsOf(const WatchedFolder& folder);

// A notification handle armed on the target, or nullptr with the Windows error in *error.
void* ArmFolderTarget(const FolderTarget& target, std::int32_t* error = nullptr);
void CloseFolderNotification(void* handle);

class FolderSignals {
 public:
  // Every so many calls Changed() says true without a signal and arms afresh: a
  // notification a file system cannot give (a network share) still shows within a few
  // seconds at the check's pace.
  static constexpr int kRearmEvery = 20;

  explicit FolderSignals(std::vector<WatchedFolder> folders);
  ~FolderSignals();
  FolderSignals(const FolderSignals&) = delete;
  FolderSignals& operator=(const FolderSignals&) = delete;

  // Whether the folders may have changed since the last call (true at the first call, and
  // when a folder could be armed on nothing). Whatever fired is armed again before it
  // returns: a change from then on is told by the next call.
  bool Changed();
  // How many notifications it holds armed.
  std::size_t armed() const { return entries_.size(); }

 private:
  void Arm();
  void Close();

  struct Entry {
    FolderTarget target;
    void* handle = nullptr;
    std::size_t origin = 0;  // the folder it watches for
    bool parent = false;     // armed on that folder's parent, for its name
  };
  std::vector<WatchedFolder> folders_;
  std::vector<Entry> entries_;
  std::vector<void*> handles_;  // the entries' handles, to wait on
  bool armed_ = false;
  bool complete_ = false;
  int calls_ = 0;
};

}  // namespace quillfence
