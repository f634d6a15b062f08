#include "settings/registry_watch.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "settings/folder_signals.h"
#include "settings/registry_key.h"
#include "win/unique.h"

namespace quillfence {

struct RegistryWatch::Thread {
  UniqueHandle stop;
  UniqueHandle askFolders;
  // One registration: closing the key ends it. Each has an event of its own: arming a
  // registration clears its event, which would lose a signal that another registration
  // had set on a shared one.
  struct Registration {
    RegistryKey key;
    UniqueHandle event;
  };
  // By watched key: the key's own registration and its parent's (or, while the key is
  // missing, its nearest existing ancestor's). A wake re-arms only the group that fired.
  std::vector<std::vector<Registration>> keys;
  // Folder registrations, by the folders asked for; their own handles are waited on.
  struct Folder {
    FolderTarget target;
    HANDLE handle = nullptr;
  };
  std::vector<Folder> folders;
  ~Thread() { CloseFolders(); }
  void CloseFolders() {
    for (Folder& folder : folders) CloseFolderNotification(folder.handle);
    folders.clear();
  }
  std::thread thread;
};

RegistryWatch::RegistryWatch(std::vector<WatchedKey> keys, std::function<void()> onChange,
                             std::function<std::vector<WatchedFolder>()> folders)
    : keys_(std::move(keys)), onChange_(std::move(onChange)), folders_(std::move(folders)) {}

RegistryWatch::~RegistryWatch() {
  Stop();
}

bool RegistryWatch::Start() {
  if (thread_) return true;
  auto thread = std::make_unique<Thread>();
  thread->stop.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  thread->askFolders.reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
  UniqueHandle ready(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!thread->stop || !thread->askFolders || !ready) return false;
  thread_ = std::move(thread);
  HANDLE readyEvent = ready.get();
  try {
    thread_->thread = std::thread([this, readyEvent] {
      ArmAll();
      ::SetEvent(readyEvent);
      Run();
    });
  } catch (const std::system_error&) {
    thread_.reset();
    return false;
  }
  ::WaitForSingleObject(readyEvent, INFINITE);
  return true;
}

void RegistryWatch::Stop() {
  if (!thread_) return;
  ::SetEvent(thread_->stop.get());
  if (thread_->thread.joinable()) thread_->thread.join();
  thread_.reset();
}

bool RegistryWatch::running() const {
  return thread_ != nullptr;
}

void RegistryWatch::AskFoldersAgain() {
  if (thread_) ::SetEvent(thread_->askFolders.get());
}

void RegistryWatch::TakeChange() {
  reported_.store(false);
}

void RegistryWatch::Run() {
  // What each waited handle is: a key's group (its index), a folder (-1 - its index), or
  // the request to ask for the folders again.
  constexpr long kAskFolders = LONG_MIN;
  std::vector<HANDLE> waits;
  std::vector<long> owners;
  for (;;) {
    waits.assign({thread_->stop.get(), thread_->askFolders.get()});
    owners.assign({0, kAskFolders});
    for (std::size_t group = 0; group < thread_->keys.size(); ++group) {
      for (const Thread::Registration& registration : thread_->keys[group]) {
        if (!registration.key || waits.size() == MAXIMUM_WAIT_OBJECTS) continue;
        waits.push_back(registration.event.get());
        owners.push_back(static_cast<long>(group));
      }
    }
    for (std::size_t folder = 0; folder < thread_->folders.size(); ++folder) {
      if (!thread_->folders[folder].handle || waits.size() == MAXIMUM_WAIT_OBJECTS) continue;
      waits.push_back(thread_->folders[folder].handle);
      owners.push_back(-1 - static_cast<long>(folder));
    }
    DWORD woken =
        ::WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE, INFINITE);
    if (woken <= WAIT_OBJECT_0 || woken >= WAIT_OBJECT_0 + waits.size()) break;
    // Armed again before anyone reads: a change from here on wakes this loop again. Only
    // what fired is armed again (the rest stays armed); another that fired as well wakes
    // the next wait at once, and is armed and reported then.
    const long owner = owners[woken - WAIT_OBJECT_0];
    if (owner == kAskFolders) {
      ArmFolders(std::nullopt);
      continue;
    }
    if (owner >= 0) {
      ArmKey(static_cast<std::size_t>(owner));
    } else {
      ArmFolders(static_cast<std::size_t>(-1 - owner));
    }
    armCount_.fetch_add(1);
    if (!reported_.exchange(true)) onChange_();
  }
  thread_->keys.clear();
  thread_->CloseFolders();
}

void RegistryWatch::ArmAll() {
  thread_->keys.clear();
  thread_->keys.resize(keys_.size());
  for (std::size_t group = 0; group < keys_.size(); ++group) ArmKey(group);
  ArmFolders(std::nullopt);
  armCount_.fetch_add(1);
}

void RegistryWatch::ArmKey(std::size_t group) {
  // The old registrations go first, and may signal as they go; each event is cleared
  // just before its new registration, so that what is signalled comes from the new ones.
  std::vector<Thread::Registration>& registrations = thread_->keys[group];
  for (Thread::Registration& registration : registrations) registration.key.Close();
  const WatchedKey& key = keys_[group];
  std::size_t armed = 0;

  auto arm = [&](const std::string& path, DWORD filter, bool subtree) {
    RegistryKey handle;
    if (handle.Open({key.location.root, path, key.location.view}, RegistryKey::kNotify) !=
        ERROR_SUCCESS) {
      return false;
    }
    if (registrations.size() == armed) {
      Thread::Registration registration;
      registration.event.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
      if (!registration.event) return true;
      registrations.push_back(std::move(registration));
    }
    Thread::Registration& registration = registrations[armed];
    ::ResetEvent(registration.event.get());
    if (::RegNotifyChangeKeyValue(handle.get(), subtree, filter, registration.event.get(), TRUE) ==
        ERROR_SUCCESS) {
      registration.key = std::move(handle);
      ++armed;
    }
    return true;
  };

  DWORD filter = key.values ? REG_NOTIFY_CHANGE_LAST_SET : REG_NOTIFY_CHANGE_NAME;
  if (key.subtree) filter |= REG_NOTIFY_CHANGE_NAME;
  bool exists = arm(key.location.path, filter, key.subtree);
  // The parent, whose subkey names change when the key goes or comes back. When the key
  // is missing, the nearest ancestor that exists, with its whole subtree: a branch created
  // in one call may tell only the parent of its last key.
  std::string path = key.location.path;
  for (bool parent = true;; parent = false) {
    std::size_t slash = path.find_last_of('\\');
    path = slash == std::string::npos ? std::string() : path.substr(0, slash);
    bool subtree = !(exists && parent);
    if (arm(path, REG_NOTIFY_CHANGE_NAME, subtree) || path.empty()) break;
  }
}

void RegistryWatch::ArmFolders(std::optional<std::size_t> fired) {
  if (!folders_) return;
  // The folders are asked for again at the start and whenever one of them fired (a
  // profile folder that appears is watched from then on); a folder whose target stays
  // the same and that did not fire keeps its registration.
  std::vector<Thread::Folder> old = std::move(thread_->folders);
  thread_->folders.clear();
  if (fired && *fired < old.size()) {
    CloseFolderNotification(old[*fired].handle);
    old[*fired].handle = nullptr;
  }
  for (const WatchedFolder& folder : folders_()) {
    // A missing folder is waited for on its nearest existing ancestor, names only: its
    // appearance wakes the watch, which then arms the folder itself.
    const FolderTarget target = TargetOf(folder);
    if (target.folder.path.empty()) continue;
    bool known = false;
    for (const Thread::Folder& armed : thread_->folders) {
      known = known || armed.target.folder == target.folder;
    }
    if (known) continue;
    Thread::Folder entry{target, nullptr};
    for (Thread::Folder& kept : old) {
      if (kept.handle && kept.target.folder == target.folder &&
          kept.target.filter == target.filter) {
        entry.handle = std::exchange(kept.handle, nullptr);
        break;
      }
    }
    if (!entry.handle) entry.handle = ArmFolderTarget(target);
    if (entry.handle) thread_->folders.push_back(std::move(entry));
  }
  for (Thread::Folder& gone : old) CloseFolderNotification(gone.handle);
}

}  // namespace quillfence
