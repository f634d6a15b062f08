// The programs Windows starts, read through the real Task Scheduler of the test's prefix
// and a sandboxed registry: a task registered through the scheduler's own interface is
// listed with what it runs and when, and stopping it disables it without deleting it; a
// Run value is listed and removed.
#include <gtest/gtest.h>

#include <windows.h>

#include <oleauto.h>
#include <taskschd.h>

#include <algorithm>

#include "settings/start_entries.h"
#include "support/sandbox.h"
#include "win/text.h"

namespace quillfence::test {
namespace {

constexpr wchar_t kTaskName[] = L"QuillfenceTestReturner";

// A task registered for the test and deleted after it; ok() is false where the prefix's
// Task Scheduler cannot register one.
class RegisteredTask {
 public:
  RegisteredTask(const std::wstring& program, const std::wstring& arguments) {
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    VARIANT none;
    ::VariantInit(&none);
    if (FAILED(::CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_ITaskService, reinterpret_cast<void**>(&service_))) ||
        FAILED(service_->Connect(none, none, none, none))) {
      why_ = "no Task Scheduler";
      return;
    }
    BSTR top = ::SysAllocString(L"\\");
    HRESULT result = service_->GetFolder(top, &folder_);
    ::SysFreeString(top);
    ITaskDefinition* definition = nullptr;
    if (FAILED(result) || FAILED(service_->NewTask(0, &definition))) {
      why_ = "no new task";
      return;
    }
    IActionCollection* actions = nullptr;
    IAction* action = nullptr;
    IExecAction* exec = nullptr;
    if (SUCCEEDED(definition->get_Actions(&actions)) &&
        SUCCEEDED(actions->Create(TASK_ACTION_EXEC, &action)) &&
        SUCCEEDED(action->QueryInterface(IID_IExecAction, reinterpret_cast<void**>(&exec)))) {
      BSTR path = ::SysAllocString(program.c_str());
      BSTR args = ::SysAllocString(arguments.c_str());
      exec->put_Path(path);
      exec->put_Arguments(args);
      ::SysFreeString(path);
      ::SysFreeString(args);
    }
    if (exec) exec->Release();
    if (action) action->Release();
    if (actions) actions->Release();
    BSTR name = ::SysAllocString(kTaskName);
    VARIANT user;
    ::VariantInit(&user);
    IRegisteredTask* registered = nullptr;
    result = folder_->RegisterTaskDefinition(name, definition, TASK_CREATE_OR_UPDATE, user, none,
                                             TASK_LOGON_INTERACTIVE_TOKEN, none, &registered);
    ::SysFreeString(name);
    definition->Release();
    if (registered) registered->Release();
    if (FAILED(result)) {
      why_ = "registration failed";
      return;
    }
    ok_ = true;
  }
  ~RegisteredTask() {
    if (folder_) {
      BSTR name = ::SysAllocString(kTaskName);
      folder_->DeleteTask(name, 0);
      ::SysFreeString(name);
      folder_->Release();
    }
    if (service_) service_->Release();
    ::CoUninitialize();
  }
  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }
  // Whether the task is there, and enabled.
  bool Exists(bool& enabled) const {
    BSTR name = ::SysAllocString(kTaskName);
    IRegisteredTask* task = nullptr;
    const HRESULT result = folder_->GetTask(name, &task);
    ::SysFreeString(name);
    if (FAILED(result) || !task) return false;
    VARIANT_BOOL on = VARIANT_TRUE;
    task->get_Enabled(&on);
    enabled = on != VARIANT_FALSE;
    task->Release();
    return true;
  }

 private:
  ITaskService* service_ = nullptr;
  ITaskFolder* folder_ = nullptr;
  bool ok_ = false;
  std::string why_;
};

const StartEntry* Named(const std::vector<StartEntry>& entries, const std::string& name) {
  auto found = std::find_if(entries.begin(), entries.end(),
                            [&](const StartEntry& entry) { return entry.name == name; });
  return found == entries.end() ? nullptr : &*found;
}

// On Windows the task is listed and disabled. Wine's Task Scheduler registers it but
// cannot count a folder's tasks (a stub): the list must then say that the tasks could not
// be read, not that there are none.
TEST(SystemStartEntries, ATaskIsListedAndDisabledWithoutBeingDeletedOrTheTasksAreSaidUnread) {
  RegisteredTask task(L"C:\\windows\\system32\\WindowsPowerShell\\v1.0\\powershell.exe",
                      L"-w hidden -c http://start.hijack.example/");
  ASSERT_TRUE(task.ok()) << "the prefix's Task Scheduler: " << task.why();
  std::unique_ptr<StartEntries> entries = SystemStartEntries();
  bool tasksRead = true;
  const std::vector<StartEntry> listed = entries->List(tasksRead);
  if (!tasksRead) {
    for (const StartEntry& entry : listed) EXPECT_NE(entry.kind, StartKind::kTask);
    return;
  }
  const StartEntry* found = Named(listed, "\\" + Narrow(kTaskName));
  std::string names;
  for (const StartEntry& entry : listed) names += "[" + entry.name + "] ";
  ASSERT_NE(found, nullptr) << names;
  EXPECT_EQ(found->kind, StartKind::kTask);
  EXPECT_TRUE(found->enabled);
  EXPECT_EQ(found->command,
            "\"C:\\windows\\system32\\WindowsPowerShell\\v1.0\\powershell.exe\" "
            "-w hidden -c http://start.hijack.example/");

  EXPECT_EQ(entries->Stop(*found), 0);
  bool enabled = true;
  ASSERT_TRUE(task.Exists(enabled)) << "the task was deleted";
  EXPECT_FALSE(enabled);
}

TEST(SystemStartEntries, ARunValueIsListedAndRemoved) {
  RegistrySandbox sandbox;
  const char* run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
  SetRawValue(HKEY_CURRENT_USER, run, "Helper", REG_SZ,
              std::string("\"C:\\Users\\u\\AppData\\Roaming\\h\\h.exe\" --page x.example") + '\0');
  std::unique_ptr<StartEntries> entries = SystemStartEntries();
  bool tasksRead = false;
  const std::vector<StartEntry> listed = entries->List(tasksRead);
  const StartEntry* found = Named(listed, "Helper");
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->kind, StartKind::kRunValue);
  EXPECT_EQ(found->where, "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
  EXPECT_EQ(found->command, "\"C:\\Users\\u\\AppData\\Roaming\\h\\h.exe\" --page x.example");
  EXPECT_TRUE(found->atLogon);
  EXPECT_EQ(entries->Stop(*found), 0);
  DWORD type = 0;
  std::string bytes;
  EXPECT_FALSE(GetRawValue(HKEY_CURRENT_USER, run, "Helper", &type, &bytes));
}

}  // namespace
}  // namespace quillfence::test
