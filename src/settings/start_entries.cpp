/*
 * Collects what starts with the user's session into StartEntry rows, and can stop some of them.
 * List reads tasks first, walking the scheduler's folder tree through a Scheduler object that
 * holds COM for its life; tasksRead is set only when every folder listed. It then reads the
 * registry keys of kRunKeys and the Winlogon key, and finally the links in the two Startup
 * folders. Stop hands a Run value to DeleteValue or disables a task, found by its path from the
 * top folder; every other kind answers ERROR_NOT_SUPPORTED.
 */
#include "settings/start_entries.h"

#include <windows.h>

#include <oleauto.h>
#include <shlobj.h>
#include <taskschd.h>

#include <cwchar>

#include "settings/registry_key.h"
#include "settings/shell_link.h"
#include "win/text.h"

namespace quillfence {
namespace {

constexpr std::int32_t kNotSupported = 50;  // ERROR_NOT_SUPPORTED
// The most tasks and folders looked through: a scan must end, whatever the user has.
constexpr std::size_t kMostTasks = 5000;
// The top folder is depth 0; folders at depth 16 have their tasks read but not their subfolders.
// The task limit is checked against entries.size(), which counts only tasks because List reads
// them into an empty vector before anything else.
constexpr int kMostDepth = 16;

template <typename T>
class Com {
 public:
  Com() = default;
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() {
    if (p_) p_->Release();
  }
  T** put() { return &p_; }
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// Owns one BSTR and frees it once. text reads the full SysStringLen length, so a NUL inside is
// kept; a null BSTR, which a failed getter leaves, reads as empty.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(const std::wstring& text) : b_(::SysAllocString(text.c_str())) {}
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { ::SysFreeString(b_); }
  BSTR* put() { return &b_; }
  BSTR get() const { return b_; }
  std::string text() const { return b_ ? Narrow(std::wstring_view(b_, ::SysStringLen(b_))) : ""; }

 private:
  BSTR b_ = nullptr;
};

// Seconds since 1970 of a task's registration date ("2026-12-14T14:03:00", local time as
// the Task Scheduler writes it); 0 when it has none or it does not read as one.
std::int64_t DateSeconds(const std::string& date) {
  SYSTEMTIME local{};
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // At least five fields must read: a time without seconds keeps seconds at 0, while a date alone
  // gives 0.
  if (std::sscanf(date.c_str(), "%d-%d-%dT%d:%d:%d", &year, &month, &day, &hour, &minute, &second) <
      5) {
    return 0;
  }
  local.wYear = static_cast<WORD>(year);
  local.wMonth = static_cast<WORD>(month);
  local.wDay = static_cast<WORD>(day);
  local.wHour = static_cast<WORD>(hour);
  local.wMinute = static_cast<WORD>(minute);
  local.wSecond = static_cast<WORD>(second);
  SYSTEMTIME utc{};
  FILETIME file{};
  // The current time zone turns the local time into UTC; if either conversion fails, the result is
  // 0.
  if (!::TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) ||
      !::SystemTimeToFileTime(&utc, &file)) {
    return 0;
  }
  const std::uint64_t ticks = (std::uint64_t{file.dwHighDateTime} << 32) | file.dwLowDateTime;
  // FILETIME counts 100-nanosecond ticks: dividing by 10^7 gives seconds, and 11644473600 is the
  // seconds between the FILETIME origin and the Unix one.
  return static_cast<std::int64_t>(ticks / 10000000ULL) - 11644473600LL;
}

// An ISO 8601 duration ("PT5M", "P1D", "PT1H30M") in seconds; 0 for none.
std::int64_t DurationSeconds(const std::string& text) {
  std::int64_t total = 0, number = 0;
  bool time = false;
  // Digits build a number that the next letter uses and resets. For "PT1H30M": P adds 0, T marks
  // the time part, 1 then H adds 3600, and 30 then M adds 1800, giving 5400. An M before T counts
  // as 30 days, and a Y is not read, so its number is dropped. The cap of 2^40 keeps number times
  // 2592000 inside 64 bits.
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      number = std::min<std::int64_t>(number * 10 + (c - '0'), 1LL << 40);
      continue;
    }
    if (c == 'T') time = true;
    if (c == 'D') total += number * 86400;
    if (c == 'H') total += number * 3600;
    if (c == 'M') total += time ? number * 60 : number * 2592000;
    if (c == 'S') total += number;
    if (c == 'W') total += number * 604800;
    number = 0;
  }
  return total;
}

// Makes one row per task, pushed even when the definition cannot be read (then only name and
// enabled are filled). Collections are indexed from 1, and at most the first 32 actions and
// triggers are looked at.
void ReadTask(IRegisteredTask* task, std::vector<StartEntry>& entries) {
  StartEntry entry;
  entry.kind = StartKind::kTask;
  entry.where = "Task Scheduler";
  Bstr path;
  // The full path from the top folder, such as "\Folder\Task"; Stop looks the task up by this
  // text.
  if (SUCCEEDED(task->get_Path(path.put()))) entry.name = path.text();
  VARIANT_BOOL enabled = VARIANT_TRUE;
  if (SUCCEEDED(task->get_Enabled(&enabled))) entry.enabled = enabled != VARIANT_FALSE;
  Com<ITaskDefinition> definition;
  if (FAILED(task->get_Definition(definition.put())) || !definition) {
    entries.push_back(std::move(entry));
    return;
  }
  Com<IRegistrationInfo> info;
  if (SUCCEEDED(definition->get_RegistrationInfo(info.put())) && info) {
    Bstr date;
    if (SUCCEEDED(info->get_Date(date.put()))) entry.changed = DateSeconds(date.text());
  }
  Com<IActionCollection> actions;
  LONG count = 0;
  if (SUCCEEDED(definition->get_Actions(actions.put())) && actions &&
      SUCCEEDED(actions->get_Count(&count))) {
    // Only program-running actions count; several are joined by " & ", each program quoted with
    // its arguments after it.
    for (LONG i = 1; i <= count && i <= 32; ++i) {
      Com<IAction> action;
      TASK_ACTION_TYPE type{};
      if (FAILED(actions->get_Item(i, action.put())) || !action ||
          FAILED(action->get_Type(&type)) || type != TASK_ACTION_EXEC) {
        continue;
      }
      Com<IExecAction> exec;
      if (FAILED(action->QueryInterface(IID_IExecAction, reinterpret_cast<void**>(exec.put())))) {
        continue;
      }
      Bstr program, arguments;
      exec->get_Path(program.put());
      exec->get_Arguments(arguments.put());
      if (!entry.command.empty()) entry.command += " & ";
      entry.command += "\"" + program.text() + "\"";
      if (!arguments.text().empty()) entry.command += " " + arguments.text();
    }
  }
  Com<ITriggerCollection> triggers;
  if (SUCCEEDED(definition->get_Triggers(triggers.put())) && triggers &&
      SUCCEEDED(triggers->get_Count(&count))) {
    for (LONG i = 1; i <= count && i <= 32; ++i) {
      Com<ITrigger> trigger;
      TASK_TRIGGER_TYPE2 type{};
      if (FAILED(triggers->get_Item(i, trigger.put())) || !trigger ||
          FAILED(trigger->get_Type(&type))) {
        continue;
      }
      if (type == TASK_TRIGGER_LOGON || type == TASK_TRIGGER_BOOT) entry.atLogon = true;
      Com<IRepetitionPattern> repetition;
      Bstr interval;
      if (SUCCEEDED(trigger->get_Repetition(repetition.put())) && repetition &&
          SUCCEEDED(repetition->get_Interval(interval.put()))) {
        const std::int64_t seconds = DurationSeconds(interval.text());
        // The shortest positive repetition across triggers wins: PT15M and PT5M leave 300.
        if (seconds > 0 && (entry.interval == 0 || seconds < entry.interval)) {
          entry.interval = seconds;
        }
      }
    }
  }
  entries.push_back(std::move(entry));
}

// False when the folder's tasks cannot be listed (a Task Scheduler that cannot count them
// lists none, which must not read as "no tasks").
bool ReadFolder(ITaskFolder* folder, int depth, std::vector<StartEntry>& entries) {
  // TASK_ENUM_HIDDEN includes hidden tasks in the listing.
  Com<IRegisteredTaskCollection> tasks;
  LONG count = 0;
  if (FAILED(folder->GetTasks(TASK_ENUM_HIDDEN, tasks.put())) || !tasks ||
      FAILED(tasks->get_Count(&count))) {
    return false;
  }
  for (LONG i = 1; i <= count && entries.size() < kMostTasks; ++i) {
    VARIANT index;
    ::VariantInit(&index);
    index.vt = VT_I4;
    index.lVal = i;
    Com<IRegisteredTask> task;
    if (SUCCEEDED(tasks->get_Item(index, task.put())) && task) ReadTask(task.get(), entries);
  }
  // The depth limit returns true: folders below it are left out, not counted as unreadable. The
  // same holds when kMostTasks ends the loops.
  if (depth >= kMostDepth) return true;
  Com<ITaskFolderCollection> folders;
  if (FAILED(folder->GetFolders(0, folders.put())) || !folders ||
      FAILED(folders->get_Count(&count))) {
    return false;
  }
  bool read = true;
  for (LONG i = 1; i <= count && entries.size() < kMostTasks; ++i) {
    VARIANT index;
    ::VariantInit(&index);
    index.vt = VT_I4;
    index.lVal = i;
    Com<ITaskFolder> below;
    if (SUCCEEDED(folders->get_Item(index, below.put())) && below) {
      // The recursion comes first so that an earlier failure does not, through &&
      // short-circuiting, skip the later folders.
      read = ReadFolder(below.get(), depth + 1, entries) && read;
    }
  }
  return read;
}

// COM on the calling thread for the length of the object.
class ComScope {
 public:
  // S_FALSE counts as success and is undone like S_OK; a thread already in another apartment kind
  // keeps its COM untouched.
  ComScope() : uninit_(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  ~ComScope() {
    if (uninit_) ::CoUninitialize();
  }

 private:
  bool uninit_;
};

// The Task Scheduler, connected as the user, and its top folder.
class Scheduler {
 public:
  // Empty VARIANTs connect to the local machine as the current user. Any failure leaves root_
  // null, which every caller checks before use.
  Scheduler() {
    VARIANT none;
    ::VariantInit(&none);
    if (FAILED(::CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_ITaskService, reinterpret_cast<void**>(service_.put()))) ||
        !service_ || FAILED(service_->Connect(none, none, none, none))) {
      return;
    }
    Bstr top(L"\\");
    if (FAILED(service_->GetFolder(top.get(), root_.put()))) return;
  }
  ITaskFolder* root() const { return root_.get(); }

 private:
  // Members go in the reverse order: the objects before COM.
  ComScope com_;
  Com<ITaskService> service_;
  Com<ITaskFolder> root_;
};

struct RunKey {
  RegistryRoot root;
  RegistryView view;
  const char* path;
  StartKind kind;
};
constexpr char kRun[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char kRunOnce[] = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
constexpr char kPolicyRun[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer\\Run";
constexpr char kWinlogon[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon";
// The machine keys are read through both views by name, so both views' entries are listed whatever
// this build's own view is. The policy keys give kLogonValue rows, which Stop does not take.
constexpr RunKey kRunKeys[] = {
    {RegistryRoot::kCurrentUser, RegistryView::kDefault, kRun, StartKind::kRunValue},
    {RegistryRoot::kCurrentUser, RegistryView::kDefault, kRunOnce, StartKind::kRunValue},
    {RegistryRoot::kCurrentUser, RegistryView::kDefault, kPolicyRun, StartKind::kLogonValue},
    {RegistryRoot::kLocalMachine, RegistryView::k64Bit, kRun, StartKind::kRunValue},
    {RegistryRoot::kLocalMachine, RegistryView::k64Bit, kRunOnce, StartKind::kRunValue},
    {RegistryRoot::kLocalMachine, RegistryView::k32Bit, kRun, StartKind::kRunValue},
    {RegistryRoot::kLocalMachine, RegistryView::k32Bit, kRunOnce, StartKind::kRunValue},
    {RegistryRoot::kLocalMachine, RegistryView::k64Bit, kPolicyRun, StartKind::kLogonValue},
};
// The Winlogon values that start programs, besides their usual ones.
constexpr const char* kWinlogonValues[] = {"Shell", "Userinit"};

// A time of 0 stays 0 rather than becoming a negative number of seconds.
std::int64_t FileTimeSeconds(std::uint64_t ticks) {
  return ticks == 0 ? 0 : static_cast<std::int64_t>(ticks / 10000000ULL) - 11644473600LL;
}

// Keys that do not open, missing ones included, are skipped. Each Run row keeps its key and value
// name, which Stop hands to DeleteValue.
void ReadRunValues(std::vector<StartEntry>& entries) {
  for (const RunKey& run : kRunKeys) {
    const RegistryLocation location{run.root, run.path, run.view};
    RegistryKey key;
    if (key.Open(location, RegistryKey::kQueryValues) != 0) continue;
    KeyStamp stamp;
    key.Stamp(stamp);
    std::vector<NamedValue> values;
    key.ListValues(values);
    for (const NamedValue& value : values) {
      StartEntry entry;
      entry.kind = run.kind;
      entry.name = value.name;
      entry.where = LocationName(location);
      entry.command = value.text;
      // A key's write time is the newest of its values': the best a Run value tells.
      entry.changed = FileTimeSeconds(stamp.lastWrite);
      entry.atLogon = true;
      entry.key = location;
      entry.valueName = value.name;
      entries.push_back(std::move(entry));
    }
  }
  // Winlogon is read in both roots through the default view; values that fail to read or hold no
  // text are skipped.
  for (RegistryRoot root : {RegistryRoot::kCurrentUser, RegistryRoot::kLocalMachine}) {
    const RegistryLocation location{root, kWinlogon, RegistryView::kDefault};
    RegistryKey key;
    if (key.Open(location, RegistryKey::kQueryValues) != 0) continue;
    for (const char* name : kWinlogonValues) {
      std::optional<std::string> text;
      if (key.ReadText(name, text) != 0 || !text) continue;
      const std::string lower = [&] {
        std::string l = *text;
        for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return l;
      }();
      // Only what goes beyond Windows' own: explorer.exe, and userinit.exe alone.
      auto endsWith = [&](const std::string& end) {
        return lower.size() >= end.size() &&
               lower.compare(lower.size() - end.size(), end.size(), end) == 0;
      };
      const std::size_t comma = lower.find(',');
      const bool own =
          lower == "explorer.exe" || ((endsWith("userinit.exe,") || endsWith("userinit.exe")) &&
                                      (comma == std::string::npos || comma + 1 == lower.size()));
      if (own) continue;
      StartEntry entry;
      entry.kind = StartKind::kLogonValue;
      entry.name = name;
      entry.where = LocationName(location);
      entry.command = *text;
      entry.atLogon = true;
      entries.push_back(std::move(entry));
    }
  }
}

void ReadStartupFolders(std::vector<StartEntry>& entries) {
  // These are the user's and all users' Startup folders. A folder without a path is skipped, and
  // the path buffer is freed on either branch.
  for (const KNOWNFOLDERID* id : {&FOLDERID_Startup, &FOLDERID_CommonStartup}) {
    PWSTR path = nullptr;
    if (FAILED(::SHGetKnownFolderPath(*id, 0, nullptr, &path)) || !path) {
      ::CoTaskMemFree(path);
      continue;
    }
    const std::wstring folder = path;
    ::CoTaskMemFree(path);
    WIN32_FIND_DATAW found{};
    HANDLE find = ::FindFirstFileW((folder + L"\\*.lnk").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) continue;
    // At most 1000 files per folder: continue jumps to the loop's condition, so a link that cannot
    // be read still counts and the listing goes on. Such a link gives no row.
    int seen = 0;
    do {
      const std::string file = Narrow(folder + L"\\" + found.cFileName);
      LinkTarget link;
      if (ReadShellLink(file, link) != 0) continue;
      StartEntry entry;
      entry.kind = StartKind::kStartupShortcut;
      entry.name = Narrow(found.cFileName);
      entry.where = Narrow(folder);
      entry.command =
          "\"" + link.target + "\"" + (link.arguments.empty() ? "" : " " + link.arguments);
      entry.changed = FileTimeSeconds((std::uint64_t{found.ftLastWriteTime.dwHighDateTime} << 32) |
                                      found.ftLastWriteTime.dwLowDateTime);
      entry.atLogon = true;
      entries.push_back(std::move(entry));
    } while (++seen < 1000 && ::FindNextFileW(find, &found));
    ::FindClose(find);
  }
}

class SystemEntries : public StartEntries {
 public:
  // The Scheduler lives in its own block, so its objects and COM are released before the registry
  // and folders are read. tasksRead is false when the scheduler cannot be reached or any folder
  // could not be listed; the other sources are read either way.
  std::vector<StartEntry> List(bool& tasksRead) override {
    std::vector<StartEntry> entries;
    {
      Scheduler scheduler;
      tasksRead = scheduler.root() != nullptr && ReadFolder(scheduler.root(), 0, entries);
    }
    ReadRunValues(entries);
    ReadStartupFolders(entries);
    return entries;
  }

  // Tasks are disabled, not deleted, while Run values are removed.
  std::int32_t Stop(const StartEntry& entry) override {
    if (entry.kind == StartKind::kRunValue) return DeleteValue(entry.key, entry.valueName);
    if (entry.kind != StartKind::kTask) return kNotSupported;
    Scheduler scheduler;
    // ERROR_SERVICE_NOT_ACTIVE is returned when the scheduler could not be connected.
    if (!scheduler.root()) return ERROR_SERVICE_NOT_ACTIVE;
    Com<IRegisteredTask> task;
    Bstr path(Widen(entry.name));
    HRESULT result = scheduler.root()->GetTask(path.get(), task.put());
    if (SUCCEEDED(result) && task) result = task->put_Enabled(VARIANT_FALSE);
    if (SUCCEEDED(result)) return 0;
    // A task's HRESULT of a Windows error gives that error back.
    return HRESULT_FACILITY(result) == FACILITY_WIN32 ? HRESULT_CODE(result)
                                                      : static_cast<std::int32_t>(result);
  }
};

}  // namespace

std::unique_ptr<StartEntries> SystemStartEntries() {
  return std::make_unique<SystemEntries>();
}

}  // namespace quillfence
