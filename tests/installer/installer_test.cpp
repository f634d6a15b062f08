// The Windows installer, run silently by msiexec as a fleet would: the installed guard
// starts and reads its databases, a newer package replaces an older one and keeps the
// user's stored record, and the uninstall ends a running guard and leaves nothing of the
// program behind but that record.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <map>
#include <vector>

#include "engine/names.h"
#include "guard_process.h"
#include "support/sandbox.h"
#include "ui/main_window.h"
#include "win/unique.h"

namespace quillfence::test {
namespace {

constexpr DWORD kTimeoutMs = 20000;
constexpr char kRunKeyA[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

std::string FullPath(const std::string& path) {
  char full[MAX_PATH] = {};
  ::GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  return full;
}

std::string Package(const char* folder, const char* version) {
  return FullPath(ExeFolder() + "\\..\\" + folder + "\\quillfence-" + version + "-x64.msi");
}
const std::string& NewPackage() {
  static const std::string path = Package("packages", QF_VERSION);
  return path;
}
const std::string& OldPackage() {
  static const std::string path = Package("installer-test", QF_OLDER_VERSION);
  return path;
}

std::string KnownFolder(int csidl) {
  char path[MAX_PATH] = {};
  ::SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}
std::string InstallFolder() {
  return KnownFolder(CSIDL_PROGRAM_FILES) + "\\Quillfence";
}
std::string InstalledGuard() {
  return InstallFolder() + "\\quillfence.exe";
}

bool FileExists(const std::string& path) {
  return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The Start Menu shortcut, wherever the installer put it (the machine's or the user's
// Programs folder).
bool ShortcutExists() {
  return FileExists(KnownFolder(CSIDL_COMMON_PROGRAMS) + "\\Quillfence.lnk") ||
         FileExists(KnownFolder(CSIDL_PROGRAMS) + "\\Quillfence.lnk");
}

// Runs msiexec with the arguments, as from a command prompt, and gives its exit code.
DWORD Msiexec(const std::string& arguments) {
  std::string command = "msiexec.exe " + arguments;
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  if (!::CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &info)) {
    ADD_FAILURE() << "could not start " << command << ": " << ::GetLastError();
    return 0xdeadbeef;
  }
  UniqueHandle process(info.hProcess), thread(info.hThread);
  DWORD code = 0xdeadbeef;
  if (::WaitForSingleObject(process.get(), 180000) == WAIT_OBJECT_0) {
    ::GetExitCodeProcess(process.get(), &code);
  } else {
    ADD_FAILURE() << command << " did not end";
  }
  return code;
}

std::string Text(const std::string& bytes) {
  return bytes.empty() || bytes.back() != '\0' ? bytes : bytes.substr(0, bytes.size() - 1);
}

struct UninstallEntry {
  std::string name, version, publisher;
  DWORD estimatedSizeKb = 0;
  std::string size;
};

// The Add/Remove Programs entries named Quillfence.
std::vector<UninstallEntry> UninstallEntries() {
  std::vector<UninstallEntry> entries;
  UniqueHkey uninstall;
  if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ | KEY_WOW64_64KEY,
                      uninstall.put()) != ERROR_SUCCESS) {
    return entries;
  }
  char name[256];
  for (DWORD i = 0; ::RegEnumKeyA(uninstall.get(), i, name, sizeof(name)) == ERROR_SUCCESS; ++i) {
    std::string key = std::string(kUninstallKey) + "\\" + name;
    DWORD type = 0;
    std::string bytes;
    if (!GetRawValue(HKEY_LOCAL_MACHINE, key, "DisplayName", &type, &bytes) ||
        Text(bytes) != "Quillfence") {
      continue;
    }
    UninstallEntry entry;
    entry.name = Text(bytes);
    if (GetRawValue(HKEY_LOCAL_MACHINE, key, "DisplayVersion", &type, &bytes)) {
      entry.version = Text(bytes);
    }
    if (GetRawValue(HKEY_LOCAL_MACHINE, key, "Publisher", &type, &bytes)) {
      entry.publisher = Text(bytes);
    }
    if (GetRawValue(HKEY_LOCAL_MACHINE, key, "EstimatedSize", &type, &bytes) && bytes.size() == 4) {
      entry.estimatedSizeKb = *reinterpret_cast<const DWORD*>(bytes.data());
    }
    if (GetRawValue(HKEY_LOCAL_MACHINE, key, "Size", &type, &bytes)) entry.size = Text(bytes);
    entries.push_back(entry);
  }
  return entries;
}

std::string RunValue() {
  DWORD type = 0;
  std::string bytes;
  return GetRawValue(HKEY_CURRENT_USER, kRunKeyA, "Quillfence", &type, &bytes) ? Text(bytes)
                                                                               : "(missing)";
}

// Every value of the stored record, with its type and bytes.
std::map<std::string, std::pair<DWORD, std::string>> StoredRecord() {
  std::map<std::string, std::pair<DWORD, std::string>> values;
  UniqueHkey key;
  if (::RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, key.put()) != ERROR_SUCCESS) {
    return values;
  }
  for (DWORD i = 0;; ++i) {
    char name[256];
    DWORD nameLength = sizeof(name);
    BYTE data[4096];
    DWORD dataLength = sizeof(data);
    DWORD type = 0;
    if (::RegEnumValueA(key.get(), i, name, &nameLength, nullptr, &type, data, &dataLength) !=
        ERROR_SUCCESS) {
      break;
    }
    values[std::string(name, nameLength)] = {
        type, std::string(reinterpret_cast<char*>(data), dataLength)};
  }
  return values;
}

// The installed guard's main window, once it shows the dates of all five databases.
void ExpectGuardShowsDatabaseDates(const GuardProcess& guard) {
  HWND main = WaitForWindow(guard.id(), "Quillfence", kTimeoutMs, kMainWindowClass);
  ASSERT_NE(main, nullptr) << "the installed guard shows no main window";
  for (int id : {kForm1DefaultPageDate, kForm1SearchPageDate, kForm1HomePageDate, kForm1BhoDate,
                 kForm1ExtensionDate}) {
    EXPECT_NE(ControlText(main, id), "") << "date label " << id;
  }
}

void ExpectInstalled(const char* version) {
  for (const char* name : {"quillfence.exe", "qfdb.exe", "defaultpage.ini", "searchpage.ini",
                           "homepage.ini", "bholist.ini", "extlist.ini"}) {
    EXPECT_TRUE(FileExists(InstallFolder() + "\\" + name)) << name;
  }
  EXPECT_TRUE(ShortcutExists());
  EXPECT_EQ(RunValue(), "\"" + InstallFolder() + "\\quillfence.exe\" -NOSPLASH");
  std::vector<UninstallEntry> entries = UninstallEntries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].version, version);
  EXPECT_EQ(entries[0].publisher, "Quillfence");
  EXPECT_TRUE(entries[0].estimatedSizeKb > 0 || std::atoi(entries[0].size.c_str()) > 0)
      << "no size in the Add/Remove Programs entry";
}

void ExpectNothingOfTheProgramLeft() {
  EXPECT_FALSE(FileExists(InstallFolder())) << InstallFolder();
  EXPECT_FALSE(ShortcutExists());
  EXPECT_EQ(RunValue(), "(missing)");
  EXPECT_TRUE(UninstallEntries().empty());
}

class InstallerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FileExists(NewPackage())) << NewPackage();
    ASSERT_TRUE(FileExists(OldPackage())) << OldPackage();
    ASSERT_TRUE(UninstallEntries().empty()) << "Quillfence is installed already";
    ::RegDeleteTreeA(HKEY_CURRENT_USER, kSettingsKey);
  }
  void TearDown() override {
    // Leaves the prefix as it was, also after a failure half-way.
    if (!UninstallEntries().empty()) Msiexec("/x \"" + NewPackage() + "\" /qn");
    if (!UninstallEntries().empty()) Msiexec("/x \"" + OldPackage() + "\" /qn");
    ::RegDeleteTreeA(HKEY_CURRENT_USER, kSettingsKey);
  }
};

TEST_F(InstallerTest, SilentInstallUpgradeAndUninstall) {
  ASSERT_EQ(Msiexec("/i \"" + OldPackage() + "\" /qn"), 0u);
  ExpectInstalled(QF_OLDER_VERSION);

  std::map<std::string, std::pair<DWORD, std::string>> record;
  {
    // The first run stores the user's record; the upgrade ends the guard that runs.
    GuardProcess guard(InstalledGuard(), "-NOSPLASH");
    ExpectGuardShowsDatabaseDates(guard);
    ASSERT_TRUE(WaitFor([] { return StoredRecord().size() >= 4; }, kTimeoutMs));
    ::Sleep(500);
    record = StoredRecord();

    ASSERT_EQ(Msiexec("/i \"" + NewPackage() + "\" /qn"), 0u);
    EXPECT_TRUE(guard.WaitForExit(kTimeoutMs)) << "the upgrade left the old guard running";
  }
  ExpectInstalled(QF_VERSION);
  EXPECT_EQ(StoredRecord(), record) << "the upgrade changed the stored record";

  GuardProcess guard(InstalledGuard(), "-NOSPLASH");
  ExpectGuardShowsDatabaseDates(guard);
  ASSERT_EQ(Msiexec("/x \"" + NewPackage() + "\" /qn"), 0u);
  EXPECT_TRUE(guard.WaitForExit(kTimeoutMs)) << "the uninstall left the guard running";
  ExpectNothingOfTheProgramLeft();
  EXPECT_FALSE(StoredRecord().empty()) << "the uninstall removed the user's stored record";
}

TEST_F(InstallerTest, StartWithWindowsIsAFeatureThatCanBeLeftOut) {
  ASSERT_EQ(Msiexec("/i \"" + NewPackage() + "\" /qn ADDLOCAL=Quillfence"), 0u);
  EXPECT_TRUE(FileExists(InstalledGuard()));
  EXPECT_EQ(RunValue(), "(missing)");
  // Ticked later in the settings dialog, the value goes with the program all the same.
  SetRawValue(HKEY_CURRENT_USER, kRunKeyA, "Quillfence", REG_SZ,
              "\"" + InstalledGuard() + "\" -NOSPLASH" + std::string(1, '\0'));
  ASSERT_EQ(Msiexec("/x \"" + NewPackage() + "\" /qn"), 0u);
  ExpectNothingOfTheProgramLeft();
}

}  // namespace
}  // namespace quillfence::test
