// Change notifications for registry keys and folders, armed and re-armed by a thread of the
// watch's own that lives as long as the watch: on Windows a registration ends with the
// thread that armed it.
//
// Notifications are one-shot and a change made while nothing is armed is lost, so the
// thread re-arms what fired first and only then reports; whoever reads after the report
// sees every change that the report did not cover. A watched key that is deleted falls
// silent for good (its handle is orphaned, and the key created again under the same name
// is another key), so each key's parent is watched for names as well, and a key whose own
// or parent's registration fired is opened afresh; a folder's parent is watched for its
// name in the same way, since a folder deleted empty tells nothing inside it. A key or a
// folder that does not exist is waited for on its nearest existing ancestor.
//
// A wait takes at most 64 handles. The arming thread waits on the first ones itself and
// hands the rest, 63 at a time, to helper threads that only wait: they pass on what fired
// and stand still while the arming thread arms, so that no handle is closed under a wait.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "settings/folder_changes.h"
#include "settings/registry_location.h"

namespace quillfence {

struct WatchedKey {
  RegistryLocation location;
  // True: any value of the key set or deleted. False: subkeys added or removed only.
  bool values = false;
  // True: the keys below it as well, subkeys added or removed anywhere and, with values,
  // their values set or deleted (a key whose entries are subkeys of values).
  bool subtree = false;

  bool operator==(const WatchedKey&) const = default;
};

// A folder whose entries are watched: names, sizes and write times of its files (and of
// its subfolders' files when subtree). A folder that does not exist is waited for on its
// nearest existing ancestor, for names only.
struct WatchedFolder {
  std::string path;  // UTF-8
  bool subtree = false;

  bool operator==(const WatchedFolder&) const = default;
};

class ChangeWatch : public FolderChanges {
 public:
  // onChange runs on the watch's thread after a change, once until TakeChange() is
  // called, however many changes follow: a burst gives one report. The folders are asked
  // for on the watch's thread at the start, whenever a watched folder changed, and when
  // AskFoldersAgain() is called, so that a folder that appears (a new browser profile)
  // is watched from then on. onTrouble runs on the watch's thread with a log line about
  // a key or folder whose notification could not be armed, once until that one is armed.
  ChangeWatch(std::vector<WatchedKey> keys, std::function<void()> onChange,
              std::function<std::vector<WatchedFolder>()> folders = {},
              std::function<void(const std::string&)> onTrouble = {});
  ~ChangeWatch();
  ChangeWatch(const ChangeWatch&) = delete;
  ChangeWatch& operator=(const ChangeWatch&) = delete;

  // Starts the thread and returns once every key and folder is armed; false when the
  // thread or its events could not be made (the caller's timer then does the work alone).
  bool Start();
  // Stops the threads; nothing is reported afterwards.
  void Stop();
  bool running() const;

  // Called by the receiver of a report before it reads: a change after this point is
  // reported again.
  void TakeChange();

  // The folders are asked for again (the set watched has changed), without a report.
  void AskFoldersAgain();

  // Any thread, without waiting.
  std::optional<std::uint64_t> ChangesOf(const std::string& folder) const override;
  std::optional<std::uint64_t> AllChanges() const override;
  bool Watches(const WatchedKey& key) const override;

  // How many times the thread has armed (once at the start, once per wake: what fired).
  std::uint64_t armCount() const { return armCount_.load(); }

 private:
  struct Thread;
  struct Helper;
  struct FolderCount {
    std::atomic<std::uint64_t> changes{0};
    bool watched = false;  // under countsMutex_
  };

  void Run();
  void ArmAll();
  // Arms the registrations of one watched key afresh.
  void ArmKey(std::size_t key);
  // Asks for the folders and arms those not armed, and those that fired afresh. Returns
  // whether a folder's number moved.
  bool ArmFolders(const std::vector<bool>& fired);
  // Lays out what is waited on: the arming thread's share, then the helpers'. Returns
  // whether every handle is waited on.
  bool Share();
  // After each round of arming: whether all that was asked for is armed now, and the
  // number of everything moved when something fired, was armed afresh or that changed.
  void CountRound(bool moved, bool shared);
  void StandStill();
  void Resume();
  FolderCount& CountOf(const std::string& folder);

  std::vector<WatchedKey> keys_;
  std::function<void()> onChange_;
  std::function<std::vector<WatchedFolder>()> folders_;
  std::function<void(const std::string&)> onTrouble_;
  std::unique_ptr<Thread> thread_;
  std::atomic<bool> reported_{false};
  std::atomic<std::uint64_t> armCount_{0};
  std::atomic<std::uint64_t> allChanges_{0};
  std::atomic<bool> armedAll_{false};
  // By folder path; never erased, so that a count found stays valid without the lock.
  mutable std::shared_mutex countsMutex_;
  std::map<std::string, std::unique_ptr<FolderCount>> counts_;
};

}  // namespace quillfence
