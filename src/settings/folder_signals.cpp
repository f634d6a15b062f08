/*
 * Arms change notifications for a list of folders and polls them without waiting. TargetOf climbs
 * from a missing folder to its nearest existing ancestor, and TargetsOf adds an existing folder's
 * parent for names. Arm opens one notification per distinct folder and filter, keeping handles_ in
 * step with entries_. Changed() polls those handles with no timeout and re-arms what fired. It
 * closes and arms everything afresh when a target moved, something could not be armed, or every
 * kRearmEvery calls.
 */
#include "settings/folder_signals.h"

#include <windows.h>

#include <algorithm>

#include "win/text.h"

namespace quillfence {
namespace {

constexpr DWORD kEntries = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                           FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE;
constexpr DWORD kNames = FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_FILE_NAME;

bool IsFolder(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The folder a path is in; empty for a drive's root or a bare name (nothing worth arming).
std::string ParentOf(const std::string& path) {
  // Example: "C:\a\b" gives "C:\a", while "C:\a" gives "C:", which is dropped as a drive root.
  const std::size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos || slash == 0) return {};
  std::string parent = path.substr(0, slash);
  if (parent.size() == 2 && parent[1] == ':') return {};
  return parent;
}

}  // namespace

FolderTarget TargetOf(const WatchedFolder& folder) {
  FolderTarget target{folder, kEntries, true};
  // Each step up waits for names only and not the subtree, since the missing folder's appearance
  // is a name change in the ancestor; a path that runs out of slashes ends empty.
  while (!target.folder.path.empty() && !IsFolder(target.folder.path)) {
    target.folder.path = ParentOf(target.folder.path);
    target.folder.subtree = false;
    target.filter = kNames;
    target.exists = false;
  }
  // A bare drive letter given as the path itself is dropped as well, so no drive root is ever
  // armed.
  if (target.folder.path.size() == 2 && target.folder.path[1] == ':') target.folder.path.clear();
  return target;
}

std::vector<FolderTarget> TargetsOf(const WatchedFolder& folder) {
  const FolderTarget target = TargetOf(folder);
  if (target.folder.path.empty()) return {};
  std::vector<FolderTarget> targets = {target};
  if (target.exists) {
    const std::string parent = ParentOf(target.folder.path);
    if (!parent.empty()) targets.push_back({{parent, false}, kNames, true});
  }
  return targets;
}

void* ArmFolderTarget(const FolderTarget& target, std::int32_t* error) {
  if (target.folder.path.empty()) return nullptr;
  HANDLE handle = ::FindFirstChangeNotificationW(Widen(target.folder.path).c_str(),
                                                 target.folder.subtree, target.filter);
  if (handle != INVALID_HANDLE_VALUE) return handle;
  if (error) *error = static_cast<std::int32_t>(::GetLastError());
  return nullptr;
}

void CloseFolderNotification(void* handle) {
  if (handle) ::FindCloseChangeNotification(handle);
}

FolderSignals::FolderSignals(std::vector<WatchedFolder> folders) : folders_(std::move(folders)) {}

FolderSignals::~FolderSignals() {
  Close();
}

void FolderSignals::Close() {
  for (Entry& entry : entries_) CloseFolderNotification(entry.handle);
  entries_.clear();
  handles_.clear();
  armed_ = false;
}

void FolderSignals::Arm() {
  Close();
  complete_ = true;
  auto add = [&](const FolderTarget& target, std::size_t origin, bool parent) {
    for (const Entry& entry : entries_) {
      // Origins that share a folder and filter share one handle, and the first origin owns it, so
      // a fire there is checked against that origin only.
      if (entry.target.folder == target.folder && entry.target.filter == target.filter) return;
    }
    void* handle = ArmFolderTarget(target);
    if (!handle) {
      // One target that cannot be armed leaves complete_ false, so every later Changed() arms
      // afresh and says true.
      complete_ = false;
      return;
    }
    entries_.push_back({target, handle, origin, parent});
    handles_.push_back(handle);
  };
  for (std::size_t origin = 0; origin < folders_.size(); ++origin) {
    const std::vector<FolderTarget> targets = TargetsOf(folders_[origin]);
    // Nothing to arm on: every call lists.
    if (targets.empty()) complete_ = false;
    for (std::size_t at = 0; at < targets.size(); ++at) add(targets[at], origin, at > 0);
  }
  armed_ = true;
}

bool FolderSignals::Changed() {
  // calls_ only counts while armed and complete; the twentieth such call arms afresh even with
  // nothing signalled.
  if (!armed_ || !complete_ || ++calls_ >= kRearmEvery) {
    calls_ = 0;
    Arm();
    return true;
  }
  // Each signalled handle is asked for its next change, which it keeps from then on; one
  // whose folder is now another target (made, deleted) has everything armed afresh. At
  // most MAXIMUM_WAIT_OBJECTS are waited on at a time, and each handle at most once here.
  bool fired = false;
  std::vector<bool> done(handles_.size(), false);
  for (std::size_t at = 0; at < handles_.size();) {
    const DWORD count =
        static_cast<DWORD>(std::min<std::size_t>(MAXIMUM_WAIT_OBJECTS, handles_.size() - at));
    // A zero timeout makes this a poll, and it returns the lowest signalled index in the chunk. A
    // timeout or failure gives a value at or past count and moves on. After a hit, at stays put,
    // so the same chunk is polled again for the next signalled handle.
    const DWORD woke = ::WaitForMultipleObjects(count, handles_.data() + at, FALSE, 0);
    if (woke >= WAIT_OBJECT_0 + count) {
      at += count;
      continue;
    }
    const std::size_t index = at + (woke - WAIT_OBJECT_0);
    fired = true;
    const Entry& entry = entries_[index];
    const FolderTarget now = TargetOf(folders_[entry.origin]);
    // A parent entry fires for names in the parent and is still valid while the folder exists. The
    // folder's own entry is valid only while its target path and existence are unchanged; for
    // example, a missing folder made since now targets itself, not its ancestor.
    const bool sameTarget =
        entry.parent ? now.exists
                     : now.folder == entry.target.folder && now.exists == entry.target.exists;
    // A handle signalled a second time in this call, meaning a change after it was re-armed, or
    // one that cannot be re-armed, makes everything armed afresh.
    if (done[index] || !sameTarget || !::FindNextChangeNotification(entry.handle)) {
      calls_ = 0;
      Arm();
      return true;
    }
    done[index] = true;
  }
  return fired;
}

}  // namespace quillfence
