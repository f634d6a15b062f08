// The Windows installer, run silently by msiexec as a fleet would: the install starts the
// installed guard, which reads its databases; a newer package replaces an older one,
// keeps the user's stored record and starts the new guard in place of the old; the
// uninstall ends the running guard and leaves nothing of the program behind but that
// record. Only the guard that runs from the installed file ends, never a portable copy.
#include <gtest/gtest.h>

#include <windows.h>

#include <msi.h>
#include <msiquery.h>
#include <shlobj.h>

#include <map>
#include <vector>

#include "desktop/installed_guard.h"
#include "engine/names.h"
#include "engine/policies.h"
#include "guard_process.h"
#include "support/sandbox.h"
#include "ui/main_window.h"
#include "win/text.h"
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
// Another folder chosen at the install.
std::string ElsewhereFolder() {
  return KnownFolder(CSIDL_PROGRAM_FILES) + "\\Quillfence Elsewhere\\";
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
void ExpectGuardShowsDatabaseDates(DWORD processId) {
  HWND main = WaitForWindow(processId, "Quillfence", kTimeoutMs, kMainWindowClass);
  ASSERT_NE(main, nullptr) << "the installed guard shows no main window";
  for (int id : {kForm1DefaultPageDate, kForm1SearchPageDate, kForm1HomePageDate, kForm1BhoDate,
                 kForm1ExtensionDate}) {
    EXPECT_NE(ControlText(main, id), "") << "date label " << id;
  }
}

std::vector<std::uint32_t> InstalledGuards() {
  return GuardsRunningFrom(Widen(InstalledGuard()));
}

// The one guard that runs from the installed program file, other than `before`, waited
// for; 0 when there is none.
DWORD WaitForInstalledGuard(DWORD before = 0) {
  std::vector<std::uint32_t> running;
  WaitFor(
      [&] {
        running = InstalledGuards();
        return running.size() == 1 && running[0] != before;
      },
      kTimeoutMs);
  EXPECT_EQ(running.size(), 1u) << "guards running from " << InstalledGuard();
  return running.size() == 1 && running[0] != before ? running[0] : 0;
}

bool Ends(DWORD processId) {
  UniqueHandle process(::OpenProcess(SYNCHRONIZE, FALSE, processId));
  return !process || ::WaitForSingleObject(process.get(), kTimeoutMs) == WAIT_OBJECT_0;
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

void CloseMsiHandle(MSIHANDLE handle) {
  ::MsiCloseHandle(handle);
}
using UniqueMsiHandle = Unique<MSIHANDLE, CloseMsiHandle>;

// The rows of a query on the package's own tables, each field as text (integers too).
std::vector<std::vector<std::string>> PackageRows(const std::string& package, const char* query) {
  std::vector<std::vector<std::string>> rows;
  UniqueMsiHandle database, view;
  if (::MsiOpenDatabaseA(package.c_str(), MSIDBOPEN_READONLY, database.put()) != ERROR_SUCCESS ||
      ::MsiDatabaseOpenViewA(database.get(), query, view.put()) != ERROR_SUCCESS ||
      ::MsiViewExecute(view.get(), 0) != ERROR_SUCCESS) {
    ADD_FAILURE() << "cannot read " << package << ": " << query;
    return rows;
  }
  UniqueMsiHandle record;
  while (::MsiViewFetch(view.get(), record.put()) == ERROR_SUCCESS) {
    std::vector<std::string> row;
    for (UINT field = 1; field <= ::MsiRecordGetFieldCount(record.get()); ++field) {
      char text[1024] = {};
      DWORD size = sizeof(text);
      ::MsiRecordGetStringA(record.get(), field, text, &size);
      row.push_back(text);
    }
    rows.push_back(row);
  }
  return rows;
}

// What wixl wrote into the tables, which msiexec follows without a word when something is
// lost: an exe started without "asynchronous, no wait" would keep the install waiting
// for the guard to end, a condition dropped would start it at an uninstall.
TEST(InstallerPackage, EndsOnlyTheInstalledGuardAndStartsTheNewOne) {
  using Rows = std::vector<std::vector<std::string>>;
  for (const std::string& package : {OldPackage(), NewPackage()}) {
    SCOPED_TRACE(package);
    // Types: 1 a function of a DLL in the Binary table, 18 an exe among the installed
    // files; + 64 its result ignored, + 128 not waited for.
    EXPECT_EQ(PackageRows(package,
                          "SELECT `Action`, `Type`, `Source`, `Target` FROM `CustomAction` "
                          "WHERE `Action` = 'EndRunningGuard' OR `Action` = 'StartInstalledGuard'"),
              (Rows{{"EndRunningGuard", "65", "GuardActions", "EndInstalledGuard"},
                    {"StartInstalledGuard", "210", "QuillfenceExe", "-NOSPLASH"}}));
    // Nothing ends processes by their name, whichever file they run from.
    for (const auto& row : PackageRows(package, "SELECT `Action`, `Target` FROM `CustomAction`")) {
      EXPECT_EQ(row[1].find("/IM"), std::string::npos) << row[0] << ": " << row[1];
    }
    Rows binary = PackageRows(package, "SELECT `Name` FROM `Binary` WHERE `Name` = 'GuardActions'");
    EXPECT_EQ(binary.size(), 1u) << "the custom action's DLL is not in the package";

    std::map<std::string, std::pair<int, std::string>> sequence;
    for (const auto& row : PackageRows(package,
                                       "SELECT `Action`, `Sequence`, `Condition` FROM "
                                       "`InstallExecuteSequence`")) {
      sequence[row[0]] = {std::atoi(row[1].c_str()), row[2]};
    }
    EXPECT_LT(sequence["EndRunningGuard"].first, sequence["InstallValidate"].first);
    EXPECT_EQ(sequence["EndRunningGuard"].second, "REMOVE~=\"ALL\" OR WIX_UPGRADE_DETECTED");
    EXPECT_GT(sequence["StartInstalledGuard"].first, sequence["InstallFinalize"].first);
    EXPECT_EQ(sequence["StartInstalledGuard"].second,
              "NOT Installed AND NOT REMOVE~=\"ALL\" AND LAUNCHGUARD=\"1\" AND "
              "UserSID<>\"S-1-5-18\"");
    EXPECT_EQ(
        PackageRows(package, "SELECT `Value` FROM `Property` WHERE `Property` = 'LAUNCHGUARD'"),
        (Rows{{"1"}}));
  }
}

// What administrators count on in the package: the event source registered with the
// installed exe as its message file (removed with the component at uninstall), the Group
// Policy template in the installed folder, and the public properties written as the
// machine's defaults.
TEST(InstallerPackage, RegistersTheEventSourceAndShipsThePolicyTemplate) {
  using Rows = std::vector<std::vector<std::string>>;
  const std::string& package = NewPackage();
  // Root 2 is HKLM; "#" marks a number. The message file is a plain text with the full
  // path (wixl writes no expandable type), which the event viewer reads as well.
  EXPECT_EQ(PackageRows(package,
                        "SELECT `Name`, `Value`, `Component_` FROM `Registry` WHERE `Key` = "
                        "'SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Quillfence' "
                        "AND `Root` = 2"),
            (Rows{{"EventMessageFile", "[#QuillfenceExe]", "EventSource"},
                  {"TypesSupported", "#7", "EventSource"}}));
  std::map<std::string, std::string> defaults;
  for (const auto& row : PackageRows(package,
                                     "SELECT `Name`, `Value` FROM `Registry` WHERE `Key` = "
                                     "'SOFTWARE\\Quillfence\\Defaults' AND `Root` = 2")) {
    defaults[row[0]] = row[1];
  }
  EXPECT_EQ(defaults,
            (std::map<std::string, std::string>{{"WatchPolicies", "#[WATCHPOLICIES]"},
                                                {"WatchExtensions", "#[WATCHEXTENSIONS]"},
                                                {"WatchBrowserSettings", "#[WATCHBROWSERSETTINGS]"},
                                                {"WatchShortcuts", "#[WATCHSHORTCUTS]"},
                                                {"WatchNetwork", "#[WATCHNETWORK]"},
                                                {"Minimized", "#[STARTMINIMIZED]"}}));
  // Each option's name is the guard's own.
  for (const GroupInfo& info : SwitchableGroups()) {
    EXPECT_TRUE(defaults.count(info.option)) << info.option;
  }
  EXPECT_EQ(PackageRows(package,
                        "SELECT `Property`, `Value` FROM `Property` WHERE `Property` = "
                        "'WATCHEXTENSIONS' OR `Property` = 'STARTMINIMIZED'"),
            (Rows{{"WATCHEXTENSIONS", "1"}, {"STARTMINIMIZED", "0"}}));
  Rows files = PackageRows(package,
                           "SELECT `FileName`, `Component_` FROM `File` WHERE `Component_` = "
                           "'PolicyTemplate' OR `Component_` = 'PolicyTemplateText'");
  EXPECT_EQ(files.size(), 2u);
  for (const auto& row : files) {
    EXPECT_NE(row[0].find(row[1] == "PolicyTemplate" ? "quillfence.admx" : "quillfence.adml"),
              std::string::npos)
        << row[0];
  }
}

// Installed and removed for real: the event source's key with the installed exe, the
// template beside it, the machine's defaults from the command line; nothing of them stays.
TEST(InstallerPackage, UnattendedInstallSetsTheMachineAndUninstallTakesItBack) {
  ASSERT_TRUE(UninstallEntries().empty()) << "Quillfence is installed already";
  const char* source = "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\Quillfence";
  ASSERT_EQ(Msiexec("/i \"" + NewPackage() +
                    "\" /qn LAUNCHGUARD=0 WATCHEXTENSIONS=0 "
                    "STARTMINIMIZED=1"),
            0u);
  DWORD type = 0;
  std::string bytes;
  ASSERT_TRUE(
      GetRawValue(HKEY_LOCAL_MACHINE, source, "EventMessageFile", &type, &bytes, KEY_WOW64_64KEY));
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(Text(bytes), InstalledGuard());
  ASSERT_TRUE(
      GetRawValue(HKEY_LOCAL_MACHINE, source, "TypesSupported", &type, &bytes, KEY_WOW64_64KEY));
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(bytes, std::string("\x07\0\0\0", 4));
  EXPECT_TRUE(FileExists(InstallFolder() + "\\PolicyDefinitions\\quillfence.admx"));
  EXPECT_TRUE(FileExists(InstallFolder() + "\\PolicyDefinitions\\en-US\\quillfence.adml"));
  EXPECT_EQ(MachineDefault("WatchExtensions"), false);
  EXPECT_EQ(MachineDefault("WatchNetwork"), true);
  EXPECT_EQ(MachineDefault("Minimized"), true);

  ASSERT_EQ(Msiexec("/x \"" + NewPackage() + "\" /qn"), 0u);
  EXPECT_FALSE(
      GetRawValue(HKEY_LOCAL_MACHINE, source, "EventMessageFile", &type, &bytes, KEY_WOW64_64KEY));
  EXPECT_EQ(MachineDefault("WatchExtensions"), std::nullopt);
  ExpectNothingOfTheProgramLeft();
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
    EndGuardsRunningFrom(Widen(InstalledGuard()), kTimeoutMs);
    EndGuardsRunningFrom(Widen(ElsewhereFolder() + "quillfence.exe"), kTimeoutMs);
    ::RegDeleteTreeA(HKEY_CURRENT_USER, kSettingsKey);
  }
};

TEST_F(InstallerTest, SilentInstallUpgradeAndUninstall) {
  ASSERT_EQ(Msiexec("/i \"" + OldPackage() + "\" /qn"), 0u);
  ExpectInstalled(QF_OLDER_VERSION);

  // The install starts the guard; its first run stores the user's record.
  DWORD older = WaitForInstalledGuard();
  ASSERT_NE(older, 0u) << "the install started no guard";
  ExpectGuardShowsDatabaseDates(older);
  ASSERT_TRUE(WaitFor([] { return StoredRecord().size() >= 4; }, kTimeoutMs));
  ::Sleep(500);
  std::map<std::string, std::pair<DWORD, std::string>> record = StoredRecord();

  // The upgrade ends the guard that runs and starts the new one in its place.
  ASSERT_EQ(Msiexec("/i \"" + NewPackage() + "\" /qn"), 0u);
  EXPECT_TRUE(Ends(older)) << "the upgrade left the old guard running";
  ExpectInstalled(QF_VERSION);
  EXPECT_EQ(StoredRecord(), record) << "the upgrade changed the stored record";
  DWORD newer = WaitForInstalledGuard(older);
  ASSERT_NE(newer, 0u) << "nothing started the new guard after the upgrade";
  ExpectGuardShowsDatabaseDates(newer);

  ASSERT_EQ(Msiexec("/x \"" + NewPackage() + "\" /qn"), 0u);
  EXPECT_TRUE(Ends(newer)) << "the uninstall left the guard running";
  EXPECT_TRUE(InstalledGuards().empty());
  ExpectNothingOfTheProgramLeft();
  EXPECT_FALSE(StoredRecord().empty()) << "the uninstall removed the user's stored record";
}

// The older product put in a folder of its own: its guard is found where its component is
// installed, not where the newer product goes.
TEST_F(InstallerTest, AnUpgradeEndsTheOlderGuardWhereverItWasInstalled) {
  const std::string elsewhere = ElsewhereFolder();
  ASSERT_EQ(Msiexec("/i \"" + OldPackage() + "\" /qn INSTALLDIR=\"" + elsewhere + "\""), 0u);
  std::vector<std::uint32_t> older;
  ASSERT_TRUE(WaitFor(
      [&] {
        older = GuardsRunningFrom(Widen(elsewhere + "quillfence.exe"));
        return older.size() == 1;
      },
      kTimeoutMs))
      << "the install started no guard in " << elsewhere;
  ExpectGuardShowsDatabaseDates(older[0]);

  ASSERT_EQ(Msiexec("/i \"" + NewPackage() + "\" /qn"), 0u);
  EXPECT_TRUE(Ends(older[0])) << "the upgrade left the older guard running";
  EXPECT_NE(WaitForInstalledGuard(), 0u) << "nothing started the new guard after the upgrade";
}

// A portable copy is another program file: neither the install (whose guard hands over to
// it, one guard per session) nor the upgrade nor the uninstall ends it.
TEST_F(InstallerTest, APortableCopyGoesOnRunning) {
  TempDir portable;
  for (const char* name : {"quillfence.exe", "defaultpage.ini", "searchpage.ini", "homepage.ini",
                           "bholist.ini", "extlist.ini"}) {
    ASSERT_TRUE(
        ::CopyFileA((ExeFolder() + "\\" + name).c_str(), portable.File(name).c_str(), FALSE))
        << name;
  }
  GuardProcess guard(portable.File("quillfence.exe"), "-NOSPLASH");
  ExpectGuardShowsDatabaseDates(guard.id());

  ASSERT_EQ(Msiexec("/i \"" + OldPackage() + "\" /qn"), 0u);
  ASSERT_EQ(Msiexec("/i \"" + NewPackage() + "\" /qn"), 0u);
  ASSERT_EQ(Msiexec("/x \"" + NewPackage() + "\" /qn"), 0u);
  EXPECT_TRUE(guard.running()) << "the installer ended the portable copy";
  EXPECT_TRUE(InstalledGuards().empty());
}

TEST_F(InstallerTest, StartWithWindowsIsAFeatureThatCanBeLeftOut) {
  // Nor does it start the guard, when told so.
  ASSERT_EQ(Msiexec("/i \"" + NewPackage() + "\" /qn ADDLOCAL=Quillfence LAUNCHGUARD=0"), 0u);
  EXPECT_TRUE(FileExists(InstalledGuard()));
  EXPECT_EQ(RunValue(), "(missing)");
  ::Sleep(1000);
  EXPECT_TRUE(InstalledGuards().empty());
  // Ticked later in the settings dialog, the value goes with the program all the same.
  SetRawValue(HKEY_CURRENT_USER, kRunKeyA, "Quillfence", REG_SZ,
              "\"" + InstalledGuard() + "\" -NOSPLASH" + std::string(1, '\0'));
  ASSERT_EQ(Msiexec("/x \"" + NewPackage() + "\" /qn"), 0u);
  ExpectNothingOfTheProgramLeft();
}

}  // namespace
}  // namespace quillfence::test
