#include "settings/registry_watch.h"

#include <windows.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <utility>

#include "settings/registry_root.h"
#include "win/text.h"
#include "win/unique.h"

namespace quillfence {

struct RegistryWatch::Thread {
  UniqueHandle stop;
  // The registrations: closing a handle ends its registration. Each has an event of its
  // own: arming a registration clears its event, which would lose a signal that an
  // earlier registration of the same pass had set on a shared one.
  std::vector<UniqueHkey> armed;
  std::vector<UniqueHandle> events;
  // Folder registrations: their own handles are what is waited on.
  std::vector<HANDLE> folders;
  ~Thread() { CloseFolders(); }
  void CloseFolders() {
    for (HANDLE folder : folders) ::FindCloseChangeNotification(folder);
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
  UniqueHandle ready(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!thread->stop || !ready) return false;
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

void RegistryWatch::TakeChange() {
  reported_.store(false);
}

void RegistryWatch::Run() {
  std::vector<HANDLE> waits;
  for (;;) {
    waits.assign(1, thread_->stop.get());
    for (std::size_t i = 0; i < thread_->armed.size(); ++i) {
      waits.push_back(thread_->events[i].get());
    }
    for (HANDLE folder : thread_->folders) {
      if (waits.size() == MAXIMUM_WAIT_OBJECTS) break;
      waits.push_back(folder);
    }
    DWORD woken =
        ::WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE, INFINITE);
    if (woken <= WAIT_OBJECT_0 || woken >= WAIT_OBJECT_0 + waits.size()) break;
    // Armed again before anyone reads: a change from here on wakes this loop again.
    ArmAll();
    if (!reported_.exchange(true)) onChange_();
  }
  thread_->armed.clear();
  thread_->CloseFolders();
}

void RegistryWatch::ArmAll() {
  // The old registrations go first, and may signal as they go; each event is cleared
  // just before its new registration, so that what is signalled comes from the new ones.
  std::vector<UniqueHkey>& armed = thread_->armed;
  std::vector<UniqueHandle>& events = thread_->events;
  armed.clear();

  auto arm = [&](const WatchedKey& key, const std::string& path, DWORD filter, bool subtree) {
    UniqueHkey handle;
    if (::RegOpenKeyExW(RootHandle(key.location.root), Widen(path).c_str(), 0,
                        KEY_NOTIFY | ViewAccess(key.location.view),
                        handle.put()) != ERROR_SUCCESS) {
      return false;
    }
    if (events.size() == armed.size()) {
      UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
      if (!event) return true;
      events.push_back(std::move(event));
    }
    HANDLE event = events[armed.size()].get();
    ::ResetEvent(event);
    if (::RegNotifyChangeKeyValue(handle.get(), subtree, filter, event, TRUE) == ERROR_SUCCESS) {
      armed.push_back(std::move(handle));
    }
    return true;
  };

  for (const WatchedKey& key : keys_) {
    DWORD filter = key.values ? REG_NOTIFY_CHANGE_LAST_SET : REG_NOTIFY_CHANGE_NAME;
    if (key.subtree) filter |= REG_NOTIFY_CHANGE_NAME;
    bool exists = arm(key, key.location.path, filter, key.subtree);
    // The parent, whose subkey names change when the key goes or comes back. When the
    // key is missing, the nearest ancestor that exists, with its whole subtree: a branch
    // created in one call may tell only the parent of its last key.
    std::string path = key.location.path;
    for (bool parent = true;; parent = false) {
      std::size_t slash = path.find_last_of('\\');
      path = slash == std::string::npos ? std::string() : path.substr(0, slash);
      bool subtree = !(exists && parent);
      if (arm(key, path, REG_NOTIFY_CHANGE_NAME, subtree) || path.empty()) break;
    }
  }
  ArmFolders();
  armCount_.fetch_add(1);
}

void RegistryWatch::ArmFolders() {
  thread_->CloseFolders();
  if (!folders_) return;
  constexpr DWORD kFilter = FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME |
                            FILE_NOTIFY_CHANGE_SIZE | FILE_NOTIFY_CHANGE_LAST_WRITE;
  std::vector<WatchedFolder> armed;
  for (const WatchedFolder& folder : folders_()) {
    // A missing folder is waited for on its nearest existing ancestor, names only: its
    // appearance wakes the watch, which then arms the folder itself.
    WatchedFolder target = folder;
    DWORD filter = kFilter;
    for (;;) {
      DWORD attributes = ::GetFileAttributesW(Widen(target.path).c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) break;
      std::size_t slash = target.path.find_last_of("\\/");
      if (slash == std::string::npos || slash == 0) {
        target.path.clear();
        break;
      }
      target.path.resize(slash);
      target.subtree = false;
      filter = FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_FILE_NAME;
    }
    if (target.path.empty() || (target.path.size() == 2 && target.path[1] == ':')) continue;
    if (std::find(armed.begin(), armed.end(), target) != armed.end()) continue;
    HANDLE handle =
        ::FindFirstChangeNotificationW(Widen(target.path).c_str(), target.subtree, filter);
    if (handle == INVALID_HANDLE_VALUE) continue;
    thread_->folders.push_back(handle);
    armed.push_back(std::move(target));
  }
}

}  // namespace quillfence
