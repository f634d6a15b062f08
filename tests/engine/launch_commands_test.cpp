// The browsers' launch commands: the command Windows runs to open a link, for the browsers'
// ProgIDs and Applications entries in HKCU and HKLM, asked about when it gains arguments or
// points to another program, put back with its type, accepted, stored, and compared at the
// next start; with a sandboxed registry.
#include <gtest/gtest.h>

#include <windows.h>

#include "engine_fixture.h"
#include "places/launch_commands.h"
#include "places/shortcut_rows.h"

namespace quillfence::test {
namespace {

constexpr char kChrome[] = "Software\\Classes\\ChromeHTML\\shell\\open\\command";
constexpr char kFirefox[] = "Software\\Classes\\FirefoxURL-308046B0AF4A39CB\\shell\\open\\command";
constexpr char kBrave[] = "Software\\Classes\\BraveHTML\\shell\\open\\command";
constexpr char kEdgeApp[] = "Software\\Classes\\Applications\\msedge.exe\\shell\\open\\command";
constexpr char kChromeExe[] = R"("C:\Program Files\Google\Chrome\Application\chrome.exe")";
constexpr char kFirefoxExe[] = R"("%ProgramFiles%\Mozilla Firefox\firefox.exe")";
constexpr char kEdgeExe[] = R"("C:\Program Files (x86)\Microsoft\Edge\Application\msedge.exe")";

// A text value's bytes as REG_SZ or REG_EXPAND_SZ hold them through the ANSI helpers.
std::string Sz(const std::string& text) {
  return text + '\0';
}

class LaunchCommandTest : public ::testing::Test {
 protected:
  LaunchCommandTest() { cipher.SessionStart(); }
  void SetUp() override {
    sandbox = std::make_unique<RegistrySandbox>();
    table = WatchedPlaces();
    for (std::size_t i = 0; i < table.size(); ++i) {
      if (table[i].recordName == LaunchCommandRow().recordName) row = i;
    }
    ASSERT_NE(row, table.size()) << "the table has no row of launch commands";
    Restart();
  }
  void TearDown() override {
    engine.reset();
    sandbox.reset();
  }
  void Restart() {
    engine.reset();
    engine = std::make_unique<Engine>(host, cipher, build::kDatabasePassword, folder.path(), table);
  }
  // The value's type and bytes, or "(missing)".
  std::string Raw(HKEY root, const char* key, DWORD* type = nullptr) {
    DWORD read = 0;
    std::string bytes;
    if (!GetRawValue(root, key, "", &read, &bytes)) return "(missing)";
    if (type) *type = read;
    return bytes;
  }
  bool KeyExists(HKEY root, const char* path) {
    HKEY key = nullptr;
    if (::RegOpenKeyExA(root, path, 0, KEY_READ, &key) != 0) return false;
    ::RegCloseKey(key);
    return true;
  }
  const Question& Asked(std::size_t i) { return host.questions.at(i); }

  clsCryptAPI2 cipher;
  TempDir folder;
  std::unique_ptr<RegistrySandbox> sandbox;
  ScriptedHost host;
  std::vector<WatchedPlace> table;
  std::size_t row = static_cast<std::size_t>(-1);
  std::unique_ptr<Engine> engine;
};

TEST_F(LaunchCommandTest, CommandsAreAskedUndoneWithTheirTypeAcceptedStoredAndComparedAtStart) {
  const std::string chrome = std::string(kChromeExe) + " --single-argument %1";
  const std::string firefox = std::string(kFirefoxExe) + R"( -osint -url "%1")";
  SetRawValue(HKEY_LOCAL_MACHINE, kChrome, "", REG_SZ, Sz(chrome));
  SetRawValue(HKEY_CURRENT_USER, kFirefox, "", REG_EXPAND_SZ, Sz(firefox));
  SetRawValue(HKEY_CURRENT_USER, kEdgeApp, "", REG_SZ, Sz(std::string(kEdgeExe) + " -- \"%1\""));
  engine->StartupCheck();
  EXPECT_TRUE(host.questions.empty());

  // The machine's Chrome command loads an extension; Firefox's starts another program.
  SetRawValue(HKEY_LOCAL_MACHINE, kChrome, "", REG_SZ,
              Sz(std::string(kChromeExe) + R"( --load-extension="C:\Users\u\AppData\x" )" +
                 "--single-argument %1"));
  SetRawValue(HKEY_CURRENT_USER, kFirefox, "", REG_SZ,
              Sz(R"("C:\Users\u\AppData\Roaming\upd\firefox.exe" -osint -url "%1")"));
  host.answers = {kYes, kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.questions.size(), 2u);
  EXPECT_EQ(Asked(0).oldValue, "FirefoxURL-308046B0AF4A39CB: " + firefox);
  EXPECT_EQ(Asked(0).note, R"(Every link you open goes through this: it starts another program: )"
                           R"(C:\Users\u\AppData\Roaming\upd\firefox.exe.)");
  EXPECT_EQ(Asked(1).oldValue, "ChromeHTML: " + chrome);
  EXPECT_EQ(Asked(1).note, R"(Every link you open goes through this: it passes )"
                           R"(--load-extension=C:\Users\u\AppData\x.)");
  DWORD type = 0;
  EXPECT_EQ(Raw(HKEY_LOCAL_MACHINE, kChrome, &type), Sz(chrome));
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(Raw(HKEY_CURRENT_USER, kFirefox, &type), Sz(firefox));
  EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ)) << "the undo lost the value's type";
  engine->CheckSettings();
  EXPECT_EQ(host.questions.size(), 2u) << "the guard's own undo was asked about";

  // A user's ChromeHTML made to open a search page: YES removes it and the keys made for
  // it, so the machine's command is the one the shell reads again. A plain browser install
  // in the user's classes is no question.
  SetRawValue(HKEY_CURRENT_USER, kChrome, "", REG_SZ,
              Sz(std::string(kChromeExe) + " --single-argument https://find.example/?q=%1"));
  SetRawValue(HKEY_CURRENT_USER, kBrave, "", REG_SZ,
              Sz(R"("C:\Program Files\BraveSoftware\Brave-Browser\Application\brave.exe")"
                 " --single-argument %1"));
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.questions.size(), 3u);
  EXPECT_EQ(Asked(2).oldValue, kNone);
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Classes\\ChromeHTML"));
  EXPECT_EQ(Raw(HKEY_LOCAL_MACHINE, kChrome), Sz(chrome));

  // NO keeps a profile switch on the Edge application's command, and stores it.
  const std::string edge = std::string(kEdgeExe) + R"( --user-data-dir=C:\p -- "%1")";
  SetRawValue(HKEY_CURRENT_USER, kEdgeApp, "", REG_SZ, Sz(edge));
  host.answers = {kNo};
  engine->CheckSettings();
  ASSERT_EQ(host.questions.size(), 4u);
  EXPECT_EQ(Raw(HKEY_CURRENT_USER, kEdgeApp), Sz(edge));

  // Across a restart: what was accepted asks nothing; a change made meanwhile is asked.
  Restart();
  engine->StartupCheck();
  EXPECT_EQ(host.questions.size(), 4u);
  Restart();
  SetRawValue(HKEY_LOCAL_MACHINE, kChrome, "", REG_SZ,
              Sz(R"("C:\ProgramData\chrome.exe" --single-argument %1)"));
  host.answers = {kYes};
  engine->StartupCheck();
  ASSERT_EQ(host.questions.size(), 5u);
  EXPECT_EQ(Raw(HKEY_LOCAL_MACHINE, kChrome), Sz(chrome));
}

TEST_F(LaunchCommandTest, HostileCommandsAreAskedAndPutBackWhole) {
  const std::string chrome = std::string(kChromeExe) + " --single-argument %1";
  SetRawValue(HKEY_CURRENT_USER, kChrome, "", REG_SZ, Sz(chrome));
  engine->StartupCheck();

  // 64 KB of arguments, and a deleted command that is no question.
  const std::string padded =
      std::string(kChromeExe) + " --single-argument %1 " + std::string(64 * 1024, 'A');
  SetRawValue(HKEY_CURRENT_USER, kChrome, "", REG_SZ, Sz(padded));
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.questions.size(), 1u);
  EXPECT_EQ(Asked(0).newValue, "ChromeHTML: " + padded);
  EXPECT_LT(Asked(0).note.size(), 400u) << "the alert's line holds the whole padding";
  EXPECT_EQ(Raw(HKEY_CURRENT_USER, kChrome), Sz(chrome));

  HKEY key = nullptr;
  ASSERT_EQ(::RegOpenKeyExA(HKEY_CURRENT_USER, kChrome, 0, KEY_SET_VALUE, &key), 0);
  ::RegDeleteValueA(key, "");
  ::RegCloseKey(key);
  engine->CheckSettings();
  EXPECT_EQ(host.questions.size(), 1u);
}

TEST(LaunchCommandLine, IsSplitAndComparedAsTheShellRunsIt) {
  struct Case {
    std::string before, now, expected, gained;
  };
  const Case cases[] = {
      // A browser's own commands, as installed.
      {"", std::string(kChromeExe) + " --single-argument %1", "chrome.exe", ""},
      {"", std::string(kFirefoxExe) + R"( -osint -url "%1")", "firefox.exe", ""},
      {"", R"(C:\Program Files\Google\Chrome\Application\chrome.exe -- "%1")", "chrome.exe", ""},
      // Another program, quoted or not, or with the browser's name in another folder.
      {"", R"(C:\Users\u\evil.exe "%1")", "chrome.exe",
       R"(it starts C:\Users\u\evil.exe, )"
       "not the browser"},
      {std::string(kChromeExe) + " %1", R"("C:\Temp\chrome.exe" %1)", "chrome.exe",
       R"(it starts another program: C:\Temp\chrome.exe)"},
      // Arguments gained, kept, or lost.
      {std::string(kChromeExe) + " %1", std::string(kChromeExe) + " %1 http://a.example/",
       "chrome.exe", "it passes http://a.example/"},
      {std::string(kChromeExe) + " --x %1", std::string(kChromeExe) + " %1 --X", "chrome.exe", ""},
      {std::string(kChromeExe) + " --x %1", std::string(kChromeExe) + " %1", "chrome.exe", ""},
      {std::string(kChromeExe) + " %1", std::string(kChromeExe) + R"( "--user-data-dir=C:\a b" %1)",
       "chrome.exe", R"(it passes --user-data-dir=C:\a b)"},
  };
  for (const Case& each : cases) {
    EXPECT_EQ(WhatTheCommandGained(each.before, each.now, each.expected), each.gained)
        << each.before << " -> " << each.now;
  }
  const CommandLine line = SplitCommandLine(R"(  "C:\a b\c.exe" one "two three" fo"u"r)");
  EXPECT_EQ(line.program, R"(C:\a b\c.exe)");
  EXPECT_EQ(line.arguments, (std::vector<std::string>{"one", "two three", "four"}));
}

}  // namespace
}  // namespace quillfence::test
