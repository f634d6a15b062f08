// Change notifications for a few registry keys and folders, armed and re-armed by a thread of the
// watch's own that lives as long as the watch: on Windows a registration ends with the
// thread that armed it.
//
// Notifications are one-shot and a change made while nothing is armed is lost, so the
// thread re-arms what fired first and only then reports; whoever reads the registry after
// the report sees every change that the report did not cover. A watched key that is
// deleted falls silent for good (its handle is orphaned, and the key created again under
// the same name is another key), so each key's parent is watched for names as well, and a
// key whose own or parent's registration fired is opened afresh. A key that does not
// exist is waited for on its nearest existing ancestor.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

class ChangeWatch {
 public:
  // onChange runs on the watch's thread after a change, once until TakeChange() is
  // called, however many changes follow: a burst gives one report. The folders are asked
  // for on the watch's thread at the start, whenever a watched folder changed, and when
  // AskFoldersAgain() is called, so that a folder that appears (a new browser profile)
  // is watched from then on.
  ChangeWatch(std::vector<WatchedKey> keys, std::function<void()> onChange,
              std::function<std::vector<WatchedFolder>()> folders = {});
  ~ChangeWatch();
  ChangeWatch(const ChangeWatch&) = delete;
  ChangeWatch& operator=(const ChangeWatch&) = delete;

  // Starts the thread and returns once every key is armed; false when the thread or its
  // events could not be made (the caller's timer then does the work alone).
  bool Start();
  // Stops the thread; nothing is reported afterwards.
  void Stop();
  bool running() const;

  // Called by the receiver of a report before it reads the registry: a change after
  // this point is reported again.
  void TakeChange();

  // The folders are asked for again (the set watched has changed), without a report.
  void AskFoldersAgain();

  // How many times the thread has armed (once at the start, once per wake: what fired).
  std::uint64_t armCount() const { return armCount_.load(); }

 private:
  struct Thread;
  void Run();
  void ArmAll();
  // Arms the registrations of one watched key afresh.
  void ArmKey(std::size_t key);
  // Asks for the folders and arms those not armed, and the one that fired (if any) afresh.
  void ArmFolders(std::optional<std::size_t> fired);

  std::vector<WatchedKey> keys_;
  std::function<void()> onChange_;
  std::function<std::vector<WatchedFolder>()> folders_;
  std::unique_ptr<Thread> thread_;
  std::atomic<bool> reported_{false};
  std::atomic<std::uint64_t> armCount_{0};
};

}  // namespace quillfence
