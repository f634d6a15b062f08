// A change that keeps coming back after YES: the memory of undone changes (its file, its
// bound, a damaged file), the line the alert and the log show from the second return on,
// the probable sources ranked from what Windows starts, and the second alert that disables
// the task; with a sandboxed registry, a test clock and a list of tasks the test supplies.
#include <gtest/gtest.h>

#include <windows.h>

#include "engine/return_memory.h"
#include "engine_fixture.h"
#include "settings/file_snapshot.h"
#include "win/error_words.h"

namespace quillfence::test {
namespace {

constexpr char kHijack[] = "http://start.hijack.example/?from=task";

// The user's answers and the clock are the test's.
class ClockHost : public ScriptedHost {
 public:
  std::int64_t Now() const override { return now; }
  std::int64_t now = 1'800'000'000;
};

// The scheduled tasks and Run values a test supplies; Stop switches an entry off.
class TestEntries : public StartEntries {
 public:
  explicit TestEntries(std::vector<StartEntry>* entries) : entries_(entries) {}
  std::vector<StartEntry> List(bool& tasksRead) override {
    tasksRead = tasksReadable;
    ++listed;
    return *entries_;
  }
  std::int32_t Stop(const StartEntry& entry) override {
    for (StartEntry& each : *entries_) {
      if (each.name == entry.name && each.kind == entry.kind) each.enabled = false;
    }
    stopped.push_back(entry.name);
    return stopStatus;
  }
  bool tasksReadable = true;
  int listed = 0;
  std::int32_t stopStatus = 0;
  std::vector<std::string> stopped;

 private:
  std::vector<StartEntry>* entries_;
};

StartEntry Task(std::string name, std::string command, std::int64_t changed = 0,
                std::int64_t interval = 0, bool atLogon = false) {
  StartEntry entry;
  entry.kind = StartKind::kTask;
  entry.name = std::move(name);
  entry.where = "Task Scheduler";
  entry.command = std::move(command);
  entry.changed = changed;
  entry.interval = interval;
  entry.atLogon = atLogon;
  return entry;
}

bool Logged(const ScriptedHost& host, const std::string& line) {
  return std::find(host.log.begin(), host.log.end(), line) != host.log.end();
}

class ComebackTest : public ::testing::Test {
 protected:
  ComebackTest() { cipher.SessionStart(); }
  void SetUp() override {
    sandbox = std::make_unique<RegistrySandbox>();
    MakeEngine();
  }
  void TearDown() override {
    engine.reset();
    sandbox.reset();
  }
  void MakeEngine() {
    engine.reset();
    engine = std::make_unique<Engine>(host, cipher, build::kDatabasePassword, folder.path(),
                                      WatchedPlaces());
    engine->KeepReturns(folder.File("returns.kept"));
    auto supplied = std::make_unique<TestEntries>(&tasks);
    entries = supplied.get();
    engine->SetStartEntries(std::move(supplied));
  }
  // What a hijacker's task does while it is enabled: puts its start page back.
  void TaskRuns() {
    for (const StartEntry& task : tasks) {
      if (task.name == "\\Updater" && task.enabled) SetStartPage(kHijack);
    }
  }

  clsCryptAPI2 cipher;
  TempDir folder;
  std::unique_ptr<RegistrySandbox> sandbox;
  ClockHost host;
  std::vector<StartEntry> tasks;
  TestEntries* entries = nullptr;
  std::unique_ptr<Engine> engine;
};

TEST_F(ComebackTest, ATaskThatPutsAStartPageBackIsNamedAndDisabled) {
  SetStartPage("http://home.example/");
  engine->StartupCheck();
  const std::int64_t first = host.now;
  const std::string temp = EnvironmentText("TEMP");
  tasks = {
      Task("\\Vendor\\Update", R"("C:\Program Files\Vendor\update.exe" /check)", first - 86400,
           3600, true),
      Task("\\Cleaner", "\"" + temp + R"(\clean.exe")", first - 86400),
      Task("\\Updater",
           R"("C:\Windows\System32\WindowsPowerShell\v1.0\powershell.exe" -w hidden -c )"
           R"("Set-ItemProperty ... 'http://start.hijack.example/?from=task'")",
           first + 5, 60, true),
  };

  // First the change, then its first return: asked as ever, nothing more said.
  SetStartPage(kHijack);
  host.answers = {kYes};
  engine->CheckSettings();
  host.now += 41;
  TaskRuns();
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.questions.size(), 2u);
  EXPECT_EQ(host.questions[1].returns, "");
  EXPECT_EQ(entries->listed, 0) << "the start entries were looked through before a second return";

  // The second return: the alert says how often and names the task first; YES undoes the
  // page, and the second alert disables the task.
  host.now += 59;
  TaskRuns();
  host.answers = {kYes, kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.questions.size(), 4u);
  const Question& third = host.questions[2];
  EXPECT_EQ(third.returns.rfind("This change has come back 2 times since ", 0), 0u)
      << third.returns;
  EXPECT_NE(third.returns.find("(the last time 59 s after it was undone)."), std::string::npos)
      << third.returns;
  ASSERT_GE(third.sources.size(), 2u);
  EXPECT_EQ(third.sources[0].rfind("Scheduled task \\Updater: ", 0), 0u) << third.sources[0];
  EXPECT_NE(third.sources[0].find("its command names start.hijack.example"), std::string::npos);
  EXPECT_EQ(third.sources[1].rfind("Scheduled task \\Cleaner: ", 0), 0u) << third.sources[1];
  for (const std::string& source : third.sources) {
    EXPECT_EQ(source.find("\\Vendor\\Update"), std::string::npos) << "an ordinary task named";
  }
  EXPECT_TRUE(Logged(host, " - " + third.returns));
  EXPECT_TRUE(Logged(host, " - Probable source: " + third.sources[0]));
  const Question& stop = host.questions[3];
  EXPECT_EQ(stop.oldValue.rfind("Scheduled task \\Updater: ", 0), 0u);
  EXPECT_EQ(entries->stopped, (std::vector<std::string>{"\\Updater"}));
  EXPECT_TRUE(Logged(host, " - Scheduled task \\Updater disabled"));
  EXPECT_EQ(ReadPageValue(Page::kStart), "http://home.example/");

  // The task is off: the page stays as it was put back.
  host.now += 60;
  TaskRuns();
  engine->CheckSettings();
  EXPECT_EQ(host.questions.size(), 4u);
  EXPECT_EQ(ReadPageValue(Page::kStart), "http://home.example/");
}

TEST_F(ComebackTest, TheMemoryOutlivesARestartAndASourceThatCannotBeStoppedIsSaid) {
  SetStartPage("http://home.example/");
  engine->StartupCheck();
  tasks = {Task("\\Updater", R"("C:\Windows\System32\wscript.exe" //B run.vbs)")};
  entries->stopStatus = kAccessDenied;
  for (int i = 0; i < 2; ++i) {
    SetStartPage(kHijack);
    host.answers = {kYes};
    engine->CheckSettings();
    host.now += 30;
    MakeEngine();  // a restart between the returns
    entries->stopStatus = kAccessDenied;
    engine->StartupCheck();
  }
  // Changed while the guard was not running, after two undos: asked at start as a return.
  entries->tasksReadable = false;
  SetStartPage(kHijack);
  host.answers = {kYes, kYes};
  MakeEngine();
  entries->stopStatus = kAccessDenied;
  entries->tasksReadable = false;
  engine->StartupCheck();
  ASSERT_EQ(host.questions.size(), 4u);
  EXPECT_EQ(host.questions[2].returns.rfind("This change has come back 2 times", 0), 0u);
  EXPECT_EQ(host.questions[2].sources.back(), "The scheduled tasks could not be read.");
  EXPECT_TRUE(Logged(host, " - Scheduled task \\Updater disabled - FAILED (" +
                               ErrorWords(kAccessDenied) + ")" + kNeedsAdministrator));
}

TEST(ReturnMemoryFile, KeepsItsBoundAndIgnoresADamagedFile) {
  TempDir folder;
  const std::string path = folder.File("returns.kept");
  {
    ReturnMemory memory(path);
    for (std::uint64_t key = 1; key <= ReturnMemory::kMostEntries + 10; ++key) {
      memory.Asked(key, static_cast<std::int64_t>(key));
      memory.Undone(key, static_cast<std::int64_t>(key) + 1);
    }
    ASSERT_EQ(memory.Save(), 0u);
    EXPECT_EQ(memory.entries().size(), ReturnMemory::kMostEntries);
  }
  ReturnMemory again(path);
  ASSERT_EQ(again.entries().size(), ReturnMemory::kMostEntries);
  // The oldest went; the newest came back whole.
  EXPECT_EQ(again.Asked(1, 1000).returns, 0u);
  EXPECT_EQ(again.Asked(ReturnMemory::kMostEntries + 10, 1000).returns, 1u);

  const std::string kept = ReadFileBytes(path, 1 << 20).bytes;
  for (const std::string& damaged :
       {kept.substr(0, kept.size() - 3), std::string("quillfence returns 1\nzz 1 2 3 4 5\n"),
        std::string("not a memory"), kept + std::string(200, 'x') + "\n"}) {
    ASSERT_EQ(ReplaceFileBytes(path, damaged), 0u);
    EXPECT_TRUE(ReturnMemory(path).entries().empty()) << damaged.substr(0, 60);
  }
}

TEST(StartEntryRanking, NamesWhatLooksLikeItBestFirst) {
  const std::vector<std::string> writable = {R"(c:\users\u\appdata\roaming)"};
  const std::vector<StartEntry> entries = {
      Task("\\A", R"("C:\Program Files\A\a.exe")"),                              // ordinary
      Task("\\B", R"(cmd.exe /c reg add ... find.example)"),                     // clue, host
      Task("\\C", R"("C:\Users\u\AppData\Roaming\c\c.exe")", 2000, 300, true),   // writable
      Task("\\D", R"("C:\Windows\System32\mshta.exe" http://x.example/)", 500),  // host only
  };
  const std::vector<RankedEntry> ranked =
      RankStartEntries(entries, ClueWords({"https://www.find.example/?q=1"}), 1000, writable);
  ASSERT_EQ(ranked.size(), 3u);
  EXPECT_EQ(ranked[0].entry.name, "\\B");
  EXPECT_EQ(ranked[1].entry.name, "\\C");
  EXPECT_EQ(ranked[1].why,
            "it runs a program from a folder you can write, it was made after the change first "
            "appeared, it runs at logon, it runs every 5 min");
  EXPECT_EQ(ranked[2].entry.name, "\\D");
  StartEntry off = entries[1];
  off.enabled = false;
  EXPECT_TRUE(RankStartEntries({off}, ClueWords({"http://find.example/"}), 0, writable).empty());
}

}  // namespace
}  // namespace quillfence::test
