#include "settings/change_watch.h"

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "settings/folder_signals.h"
#include "settings/registry_key.h"
#include "settings/registry_values.h"
#include "win/error_words.h"
#include "win/text.h"
#include "win/unique.h"

namespace quillfence {
namespace {

// The arming thread waits on its stop, folder and helper events before its share; a
// helper on its control event before its share.
constexpr std::size_t kArmingShare = MAXIMUM_WAIT_OBJECTS - 3;
constexpr std::size_t kHelperShare = MAXIMUM_WAIT_OBJECTS - 1;

std::string TroubleLine(const std::string& what, std::int32_t error) {
  return " - Cannot watch " + what + " for changes (" + ErrorWords(error) +
         ") - the timer still finds them";
}

bool IsMissing(LONG status) {
  return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND;
}

// Whether one folder registration sees everything the other would.
bool Covers(const FolderTarget& wide, const FolderTarget& narrow) {
  return wide.folder.path == narrow.folder.path && (wide.filter & narrow.filter) == narrow.filter &&
         (wide.folder.subtree || !narrow.folder.subtree);
}

}  // namespace

// Waits on its share of the handles and passes on what fired. It arms nothing: a
// registration stays with the arming thread, which outlives every helper.
struct ChangeWatch::Helper {
  UniqueHandle control;  // stand still, or end
  UniqueHandle still;    // set by the helper once it waits on nothing of its share
  UniqueHandle resume;
  std::atomic<bool> ending{false};
  bool standing = false;  // the arming thread's record of what it asked
  // Its share of Thread::waited, changed only while it stands still.
  std::size_t first = 0;
  std::size_t count = 0;
  std::thread thread;

  void Run(Thread& owner);
};

struct ChangeWatch::Thread {
  UniqueHandle stop;
  UniqueHandle askFolders;
  UniqueHandle fired;  // a helper passed on what fired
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
  std::vector<bool> keyTroubleSaid;
  // Folder registrations, each with the watched folders it tells about: its own folder,
  // and those it is the parent or the nearest existing ancestor of.
  struct Folder {
    FolderTarget target;
    HANDLE handle = nullptr;
    std::vector<FolderCount*> serves;
  };
  std::vector<Folder> folders;
  std::set<std::string> folderTroubleSaid;
  // Every folder asked for is armed (its own registration or its ancestor's).
  bool foldersArmed = true;
  // A helper's wait failed: its share is left to the timer until the next layout.
  std::atomic<bool> waitFailed{false};
  // Every handle waited on, keys' first, and whose it is.
  struct Waited {
    HANDLE handle = nullptr;
    std::size_t owner = 0;
    bool folder = false;
  };
  std::vector<Waited> waited;
  std::vector<std::unique_ptr<Helper>> helpers;
  std::mutex firedMutex;
  std::vector<std::size_t> firedSlots;  // indexes into waited, from the helpers
  std::thread thread;

  ~Thread() { CloseFolders(); }
  void CloseFolders() {
    for (Folder& folder : folders) CloseFolderNotification(folder.handle);
    folders.clear();
  }
};

void ChangeWatch::Helper::Run(Thread& owner) {
  std::vector<HANDLE> waits;
  std::vector<std::size_t> slots;
  for (bool load = true;;) {
    if (load) {
      waits.assign({control.get()});
      slots.assign({0});
      for (std::size_t slot = first; slot < first + count; ++slot) {
        waits.push_back(owner.waited[slot].handle);
        slots.push_back(slot);
      }
      load = false;
    }
    const DWORD woke =
        ::WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE, INFINITE);
    const std::size_t index = woke - WAIT_OBJECT_0;
    if (index == 0 || index >= waits.size()) {
      // A wait that failed leaves the share to the timer until the next layout.
      if (index != 0) {
        owner.waitFailed = true;
        ::WaitForSingleObject(control.get(), INFINITE);
      }
      if (ending) return;
      ::SetEvent(still.get());
      ::WaitForSingleObject(resume.get(), INFINITE);
      if (ending) return;
      load = true;
      continue;
    }
    {
      std::lock_guard lock(owner.firedMutex);
      owner.firedSlots.push_back(slots[index]);
    }
    ::SetEvent(owner.fired.get());
    // It stays signalled until the arming thread has armed it again, and is then handed
    // back with the next layout.
    waits.erase(waits.begin() + static_cast<std::ptrdiff_t>(index));
    slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(index));
  }
}

ChangeWatch::ChangeWatch(std::vector<WatchedKey> keys, std::function<void()> onChange,
                         std::function<std::vector<WatchedFolder>()> folders,
                         std::function<void(const std::string&)> onTrouble)
    : keys_(std::move(keys)),
      onChange_(std::move(onChange)),
      folders_(std::move(folders)),
      onTrouble_(std::move(onTrouble)) {}

ChangeWatch::~ChangeWatch() {
  Stop();
}

bool ChangeWatch::Start() {
  if (thread_) return true;
  auto thread = std::make_unique<Thread>();
  thread->stop.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  thread->askFolders.reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
  thread->fired.reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
  UniqueHandle ready(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!thread->stop || !thread->askFolders || !thread->fired || !ready) return false;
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

void ChangeWatch::Stop() {
  if (!thread_) return;
  ::SetEvent(thread_->stop.get());
  if (thread_->thread.joinable()) thread_->thread.join();
  thread_.reset();
  armedAll_ = false;
  std::unique_lock lock(countsMutex_);
  for (auto& [path, count] : counts_) count->watched = false;
}

bool ChangeWatch::running() const {
  return thread_ != nullptr;
}

void ChangeWatch::AskFoldersAgain() {
  if (thread_) ::SetEvent(thread_->askFolders.get());
}

void ChangeWatch::TakeChange() {
  reported_.store(false);
}

std::optional<std::uint64_t> ChangeWatch::ChangesOf(const std::string& folder) const {
  std::shared_lock lock(countsMutex_);
  const auto it = counts_.find(folder);
  if (it == counts_.end() || !it->second->watched) return std::nullopt;
  return it->second->changes.load();
}

std::optional<std::uint64_t> ChangeWatch::AllChanges() const {
  // The number first: a round that leaves something unarmed clears the flag before it
  // moves the number, so a number read with the flag set was counted while all was armed.
  const std::uint64_t changes = allChanges_.load();
  if (!thread_ || !armedAll_.load() || thread_->waitFailed.load()) return std::nullopt;
  return changes;
}

bool ChangeWatch::Watches(const WatchedKey& key) const {
  return std::find(keys_.begin(), keys_.end(), key) != keys_.end();
}

void ChangeWatch::CountRound(bool moved, bool shared) {
  const Thread& thread = *thread_;
  const bool armed = shared && thread.foldersArmed &&
                     std::none_of(thread.keyTroubleSaid.begin(), thread.keyTroubleSaid.end(),
                                  [](bool trouble) { return trouble; });
  if (!armed) armedAll_ = false;
  if (moved || armed != armedAll_.load()) allChanges_.fetch_add(1);
  armedAll_ = armed;
}

ChangeWatch::FolderCount& ChangeWatch::CountOf(const std::string& folder) {
  std::unique_lock lock(countsMutex_);
  std::unique_ptr<FolderCount>& count = counts_[folder];
  if (!count) count = std::make_unique<FolderCount>();
  return *count;
}

void ChangeWatch::Run() {
  Thread& thread = *thread_;
  // The arming thread's own events come first: stop, ask for the folders, a helper's news.
  constexpr std::size_t kAskFolders = 1, kFired = 2, kOwnEvents = 3;
  std::vector<HANDLE> waits;
  for (;;) {
    waits.assign({thread.stop.get(), thread.askFolders.get(), thread.fired.get()});
    const std::size_t share = std::min(thread.waited.size(), kArmingShare);
    for (std::size_t slot = 0; slot < share; ++slot) waits.push_back(thread.waited[slot].handle);
    const DWORD woke =
        ::WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE, INFINITE);
    const std::size_t index = woke - WAIT_OBJECT_0;
    if (index == 0 || index >= waits.size()) break;
    if (index == kFired) {
      std::lock_guard lock(thread.firedMutex);
      if (thread.firedSlots.empty()) continue;  // taken with an earlier wake
    }

    std::vector<bool> keysFired(thread.keys.size()), foldersFired(thread.folders.size());
    bool changed = false, folderFired = false;
    auto mark = [&](std::size_t slot) {
      const Thread::Waited& waited = thread.waited[slot];
      (waited.folder ? foldersFired : keysFired)[waited.owner] = true;
      folderFired = folderFired || waited.folder;
      changed = true;
    };
    if (index >= kOwnEvents) mark(index - kOwnEvents);
    // Nothing is closed or armed under a helper's wait; what the helpers passed on until
    // now is taken with this wake.
    StandStill();
    {
      std::lock_guard lock(thread.firedMutex);
      for (std::size_t slot : thread.firedSlots) mark(slot);
      thread.firedSlots.clear();
    }
    // Armed again before anyone reads: a change from here on wakes a wait again. Only
    // what fired is armed again (the rest stays armed); another that fires meanwhile
    // wakes the next wait at once, and is armed and reported then.
    for (std::size_t key = 0; key < keysFired.size(); ++key) {
      if (keysFired[key]) ArmKey(key);
    }
    bool moved = changed;
    if (folderFired || index == kAskFolders) moved = ArmFolders(foldersFired) || moved;
    CountRound(moved, Share());
    Resume();
    if (!changed) continue;
    armCount_.fetch_add(1);
    if (!reported_.exchange(true)) onChange_();
  }
  for (const std::unique_ptr<Helper>& helper : thread.helpers) {
    helper->ending = true;
    ::SetEvent(helper->control.get());
    ::SetEvent(helper->resume.get());
  }
  for (const std::unique_ptr<Helper>& helper : thread.helpers) helper->thread.join();
  armedAll_ = false;
  thread.helpers.clear();
  thread.keys.clear();
  thread.CloseFolders();
}

void ChangeWatch::StandStill() {
  for (const std::unique_ptr<Helper>& helper : thread_->helpers) ::SetEvent(helper->control.get());
  for (const std::unique_ptr<Helper>& helper : thread_->helpers) {
    ::WaitForSingleObject(helper->still.get(), INFINITE);
    helper->standing = true;
  }
}

void ChangeWatch::Resume() {
  for (const std::unique_ptr<Helper>& helper : thread_->helpers) {
    if (std::exchange(helper->standing, false)) ::SetEvent(helper->resume.get());
  }
}

bool ChangeWatch::Share() {
  Thread& thread = *thread_;
  thread.waited.clear();
  thread.waitFailed = false;
  for (std::size_t key = 0; key < thread.keys.size(); ++key) {
    for (const Thread::Registration& registration : thread.keys[key]) {
      if (registration.key) thread.waited.push_back({registration.event.get(), key, false});
    }
  }
  for (std::size_t folder = 0; folder < thread.folders.size(); ++folder) {
    thread.waited.push_back({thread.folders[folder].handle, folder, true});
  }
  std::size_t next = std::min(thread.waited.size(), kArmingShare);
  for (std::size_t at = 0; at < thread.helpers.size() || next < thread.waited.size(); ++at) {
    const std::size_t count = std::min(thread.waited.size() - next, kHelperShare);
    if (at == thread.helpers.size()) {
      // A helper that cannot be made leaves the rest to the timer.
      auto helper = std::make_unique<Helper>();
      helper->control.reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
      helper->still.reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
      helper->resume.reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
      if (!helper->control || !helper->still || !helper->resume) return false;
      helper->first = next;
      helper->count = count;
      Helper* started = helper.get();
      try {
        helper->thread = std::thread([started, &thread] { started->Run(thread); });
      } catch (const std::system_error&) {
        return false;
      }
      thread.helpers.push_back(std::move(helper));
    } else {
      thread.helpers[at]->first = next;
      thread.helpers[at]->count = count;
    }
    next += count;
  }
  return true;
}

void ChangeWatch::ArmAll() {
  thread_->keys.clear();
  thread_->keys.resize(keys_.size());
  thread_->keyTroubleSaid.assign(keys_.size(), false);
  for (std::size_t key = 0; key < keys_.size(); ++key) ArmKey(key);
  ArmFolders({});
  CountRound(true, Share());
  armCount_.fetch_add(1);
}

void ChangeWatch::ArmKey(std::size_t group) {
  // The old registrations go first, and may signal as they go; each event is cleared
  // just before its new registration, so that what is signalled comes from the new ones.
  Thread& thread = *thread_;
  std::vector<Thread::Registration>& registrations = thread.keys[group];
  for (Thread::Registration& registration : registrations) registration.key.Close();
  const WatchedKey& key = keys_[group];
  std::size_t armed = 0;
  // Why the key's own registration could not be made; a key that does not exist is no
  // trouble: it is waited for on an ancestor.
  LONG trouble = ERROR_SUCCESS;

  auto arm = [&](const std::string& path, DWORD filter, bool subtree, bool own) {
    RegistryKey handle;
    const LONG opened =
        handle.Open({key.location.root, path, key.location.view}, RegistryKey::kNotify);
    if (opened != ERROR_SUCCESS) {
      if (own && !IsMissing(opened)) trouble = opened;
      return false;
    }
    if (registrations.size() == armed) {
      Thread::Registration registration;
      registration.event.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
      if (!registration.event) {
        if (own) trouble = static_cast<LONG>(::GetLastError());
        return true;
      }
      registrations.push_back(std::move(registration));
    }
    Thread::Registration& registration = registrations[armed];
    ::ResetEvent(registration.event.get());
    const LONG notified =
        ::RegNotifyChangeKeyValue(handle.get(), subtree, filter, registration.event.get(), TRUE);
    if (notified == ERROR_SUCCESS) {
      registration.key = std::move(handle);
      ++armed;
    } else if (own) {
      trouble = notified;
    }
    return true;
  };

  DWORD filter = key.values ? REG_NOTIFY_CHANGE_LAST_SET : REG_NOTIFY_CHANGE_NAME;
  if (key.subtree) filter |= REG_NOTIFY_CHANGE_NAME;
  bool exists = arm(key.location.path, filter, key.subtree, true);
  // The parent, whose subkey names change when the key goes or comes back. When the key
  // is missing, the nearest ancestor that exists, with its whole subtree: a branch created
  // in one call may tell only the parent of its last key.
  std::string path = key.location.path;
  for (bool parent = true;; parent = false) {
    std::size_t slash = path.find_last_of('\\');
    path = slash == std::string::npos ? std::string() : path.substr(0, slash);
    bool subtree = !(exists && parent);
    if (arm(path, REG_NOTIFY_CHANGE_NAME, subtree, false) || path.empty()) break;
  }

  if (trouble == ERROR_SUCCESS) {
    thread.keyTroubleSaid[group] = false;
  } else if (!thread.keyTroubleSaid[group]) {
    thread.keyTroubleSaid[group] = true;
    if (onTrouble_) onTrouble_(TroubleLine(LocationName(key.location), trouble));
  }
}

bool ChangeWatch::ArmFolders(const std::vector<bool>& fired) {
  Thread& thread = *thread_;
  // The folders are asked for again at the start and whenever one of them fired (a
  // profile folder that appears is watched from then on).
  const std::vector<WatchedFolder> asked = folders_ ? folders_() : std::vector<WatchedFolder>{};

  // The registrations wanted now, each with the folders it tells about. One that sees
  // all that another would is armed once for both (a profile folder, and the parent of
  // the extensions' folder inside it).
  struct Wanted {
    FolderTarget target;
    std::vector<std::string> serves;
  };
  std::vector<Wanted> wanted;
  std::vector<std::optional<std::size_t>> ownOf(asked.size());
  auto add = [&](const FolderTarget& target, const std::string& folder) {
    for (std::size_t at = 0; at < wanted.size(); ++at) {
      Wanted& known = wanted[at];
      if (Covers(target, known.target)) known.target = target;
      if (Covers(known.target, target)) {
        known.serves.push_back(folder);
        return at;
      }
    }
    wanted.push_back({target, {folder}});
    return wanted.size() - 1;
  };
  for (std::size_t folder = 0; folder < asked.size(); ++folder) {
    // Nothing short of the drive's root exists: nothing is armed (as before it is made).
    const std::vector<FolderTarget> targets = TargetsOf(asked[folder]);
    for (std::size_t at = 0; at < targets.size(); ++at) {
      const std::size_t registration = add(targets[at], asked[folder].path);
      if (at == 0) ownOf[folder] = registration;
    }
  }

  // What fired is armed afresh, and the folders it tells about have changed. The rest
  // keeps its registration while its target stays the same.
  std::vector<Thread::Folder> old = std::move(thread.folders);
  thread.folders.clear();
  std::vector<FolderCount*> moved;
  for (std::size_t at = 0; at < old.size() && at < fired.size(); ++at) {
    if (!fired[at]) continue;
    CloseFolderNotification(std::exchange(old[at].handle, nullptr));
    moved.insert(moved.end(), old[at].serves.begin(), old[at].serves.end());
  }
  std::vector<std::int32_t> failure(wanted.size(), 0);
  std::vector<bool> armed(wanted.size(), false);
  for (std::size_t at = 0; at < wanted.size(); ++at) {
    Thread::Folder entry{wanted[at].target, nullptr, {}};
    for (Thread::Folder& kept : old) {
      if (kept.handle && kept.target.folder == entry.target.folder &&
          kept.target.filter == entry.target.filter) {
        entry.handle = std::exchange(kept.handle, nullptr);
        break;
      }
    }
    const bool fresh = !entry.handle;
    if (fresh) entry.handle = ArmFolderTarget(entry.target, &failure[at]);
    if (!entry.handle) continue;
    armed[at] = true;
    for (const std::string& folder : wanted[at].serves) entry.serves.push_back(&CountOf(folder));
    std::sort(entry.serves.begin(), entry.serves.end());
    entry.serves.erase(std::unique(entry.serves.begin(), entry.serves.end()), entry.serves.end());
    // A registration made afresh may have missed what came before it.
    if (fresh) moved.insert(moved.end(), entry.serves.begin(), entry.serves.end());
    thread.folders.push_back(std::move(entry));
  }
  for (Thread::Folder& gone : old) CloseFolderNotification(gone.handle);

  // A folder counts as watched while its own registration (or its ancestor's) is armed.
  std::set<std::string> watched;
  thread.foldersArmed = true;
  for (std::size_t folder = 0; folder < asked.size(); ++folder) {
    if (!ownOf[folder]) {
      thread.foldersArmed = false;
      continue;
    }
    const std::string& path = asked[folder].path;
    const std::size_t own = *ownOf[folder];
    if (armed[own]) {
      watched.insert(path);
      thread.folderTroubleSaid.erase(path);
    } else {
      thread.foldersArmed = false;
      if (thread.folderTroubleSaid.insert(path).second && onTrouble_) {
        onTrouble_(TroubleLine(path, failure[own]));
      }
    }
  }
  {
    std::unique_lock lock(countsMutex_);
    for (auto& [path, count] : counts_) count->watched = watched.count(path) > 0;
  }
  std::sort(moved.begin(), moved.end());
  moved.erase(std::unique(moved.begin(), moved.end()), moved.end());
  for (FolderCount* count : moved) count->changes.fetch_add(1);
  return !moved.empty();
}

}  // namespace quillfence
