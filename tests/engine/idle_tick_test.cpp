// The idle tick under the change watch: while the watch arms every key and folder of the
// table and nothing of it has fired, a tick reads only the places without a notification,
// the places whose last check left what no notification brings back, and now and then one
// place notified through its folders. The real watch on the real (sandboxed) registry and
// file system; the reads are counted on the rows' sources.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>

#include "engine_fixture.h"
#include "settings/change_watch.h"
#include "settings/file_snapshot.h"
#include "win/unique.h"

namespace quillfence::test {
namespace {

constexpr char kKey[] = "Software\\Quillfence Tests\\Idle";
// Bounds a wait for a report that must come; no speed is judged here.
constexpr DWORD kComes = 5000;
// Long enough for the watch to have armed and reported what came before.
constexpr DWORD kSettles = 300;

// A source as it is, with its reads counted.
class Counted : public Source {
 public:
  explicit Counted(std::shared_ptr<const Source> inner) : inner_(std::move(inner)) {}
  Shape shape() const override { return inner_->shape(); }
  std::optional<PlaceState> Read(SourceReader& reader) const override {
    ++reads;
    return inner_->Read(reader);
  }
  std::string Name() const override { return inner_->Name(); }
  PlaceState Missing() const override { return inner_->Missing(); }
  void Describe(PlaceChange& change, const PlaceState& baseline,
                const PlaceState& current) const override {
    inner_->Describe(change, baseline, current);
  }
  std::optional<PlaceStamp> Stamp(SourceReader& reader) const override {
    return inner_->Stamp(reader);
  }
  std::int32_t Undo(const PlaceChange& change) const override { return inner_->Undo(change); }
  std::vector<WatchedKey> Watch() const override { return inner_->Watch(); }

  mutable std::atomic<int> reads{0};

 private:
  std::shared_ptr<const Source> inner_;
};

// A one-line file as a value place, notified through the folder it names (its own, or
// another: a file system that sends nothing). Its undo writes the old line back, waits
// while the owner holds the file, or fails.
class LineSource : public Source {
 public:
  LineSource(std::string path, std::string notifiedFolder)
      : path_(std::move(path)), notifiedFolder_(std::move(notifiedFolder)) {}
  Shape shape() const override { return Shape::kValue; }
  std::optional<PlaceState> Read(SourceReader& reader) const override {
    ++reads;
    const FileBytes& file = reader.File(path_, 4096);
    if (file.error == kNotFound) return Missing();
    if (file.error) {
      reader.Failed(static_cast<std::int32_t>(file.error));
      return std::nullopt;
    }
    PlaceState state;
    state.text = file.bytes;
    return state;
  }
  std::string Name() const override { return path_; }
  std::int32_t Undo(const PlaceChange& change) const override {
    if (busy) return kUndoLater;
    if (fail) return 5;
    return static_cast<std::int32_t>(ReplaceFileBytes(path_, change.oldValue));
  }
  bool Busy(const PlaceChange&) const override { return busy; }
  std::vector<WatchedFolder> WatchFolders() const override { return {{notifiedFolder_, false}}; }

  mutable std::atomic<int> reads{0};
  bool busy = false;
  bool fail = false;

 private:
  std::string path_;
  std::string notifiedFolder_;
};

WatchedPlace Row(std::shared_ptr<const Source> source, PlaceGroup group, const char* name) {
  WatchedPlace place{};
  place.source = std::move(source);
  place.group = group;
  place.recordName = std::string("idle ") + name;
  place.missingEntry = MissingEntry::kTakenAndSaid;
  place.heading = std::string("WARNING! The ") + name + " has changed!";
  place.logRestore = std::string(" - ") + name + " restored";
  place.logRemove = std::string(" - ") + name + " removed";
  place.logKeep = std::string(" - ") + name + " kept";
  place.logSpywareRestore = place.logRestore;
  place.logSpywareRemove = place.logRemove;
  place.logSpywareKeep = place.logKeep;
  return place;
}

std::shared_ptr<Counted> KeyValue(const char* value, bool watched) {
  return std::make_shared<Counted>(std::make_shared<RegistrySource>(
      RegistryLocation{RegistryRoot::kCurrentUser, kKey, RegistryView::kDefault}, value,
      PlaceKind::kText, RegistrySource::Options{.watched = watched}));
}

class IdleTickTest : public EngineTest {
 protected:
  // The file's notifications come from its own folder, or (elsewhere) from another.
  void Make(bool fileNotified = true) {
    file = profile.File("line.txt");
    line = std::make_shared<LineSource>(file, fileNotified ? profile.path() : elsewhere.path());
    table = {Row(notified, PlaceGroup::kInternetExplorer, "notified value"),
             Row(timed, PlaceGroup::kInternetExplorer, "timed value"),
             Row(line, PlaceGroup::kBrowserSettings, "line")};
    SetTextValue(HKEY_CURRENT_USER, kKey, "Notified", L"one");
    SetTextValue(HKEY_CURRENT_USER, kKey, "Timed", L"one");
    ASSERT_EQ(ReplaceFileBytes(file, "one"), 0u);
    engine = std::make_unique<Engine>(host, cipher, build::kDatabasePassword, folder.path(), table);
    engine->StartupCheck();
  }
  void TearDown() override {
    if (watch) {
      engine->SetFolderChanges(nullptr);
      watch.reset();
    }
    EngineTest::TearDown();
  }
  // The guard's watch: every key and folder of the table (or, without keys, its folders
  // alone), handed to the engine.
  void StartWatch(bool keys = true) {
    reported = UniqueHandle(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    HANDLE event = reported.get();
    Engine* watched = engine.get();
    watch = std::make_unique<ChangeWatch>(
        keys ? engine->WatchedKeys() : std::vector<WatchedKey>{}, [event] { ::SetEvent(event); },
        [watched] { return watched->WatchedFolders(); });
    ASSERT_TRUE(watch->Start());
    engine->SetFolderChanges(watch.get());
    Settle();
  }
  // What the main window does with a report.
  void TakeReport(bool checks = true) {
    if (::WaitForSingleObject(reported.get(), 0) != WAIT_OBJECT_0) return;
    watch->TakeChange();
    if (checks) engine->CheckOnChange();
  }
  void Settle() {
    ::Sleep(kSettles);
    TakeReport();
  }
  // A report that must come, taken as the main window takes it (with protection off, only
  // taken).
  void AwaitReport(bool checks = true, Where where = Where::current()) {
    CallerTrace trace(where, "AwaitReport");
    ASSERT_EQ(::WaitForSingleObject(reported.get(), kComes), WAIT_OBJECT_0);
    watch->TakeChange();
    if (checks) engine->CheckOnChange();
  }
  // A tick, after any report that came.
  void Tick() {
    TakeReport();
    engine->CheckSettings();
  }
  // A tick that reads everything, then the counts from zero.
  void StartQuiet() {
    Tick();
    Tick();
    notified->reads = 0;
    timed->reads = 0;
    line->reads = 0;
  }

  TempDir profile;
  TempDir elsewhere;
  std::string file;
  std::shared_ptr<Counted> notified = KeyValue("Notified", true);
  std::shared_ptr<Counted> timed = KeyValue("Timed", false);
  std::shared_ptr<LineSource> line;
  std::vector<WatchedPlace> table;
  UniqueHandle reported;
  std::unique_ptr<ChangeWatch> watch;
};

TEST_F(IdleTickTest, ReadsOnlyWhatHasNoNotificationAndNowAndThenAFilePlace) {
  Make();
  StartWatch();
  StartQuiet();
  constexpr int kTicks = 2 * static_cast<int>(Engine::kRecheckEvery);
  for (int i = 0; i < kTicks; ++i) Tick();
  EXPECT_EQ(notified->reads, 0);
  EXPECT_EQ(timed->reads, kTicks);
  EXPECT_EQ(line->reads, 2) << "one file place every " << Engine::kRecheckEvery << " ticks";
  EXPECT_TRUE(host.pageQuestions.empty());

  // The notifications still bring every change, at once.
  host.answers = {kNo, kNo, kNo};
  SetTextValue(HKEY_CURRENT_USER, kKey, "Notified", L"two");
  AwaitReport();
  ASSERT_EQ(host.pageQuestions.size(), 1u);
  EXPECT_EQ(host.pageQuestions[0].newValue, "two");
  ASSERT_EQ(ReplaceFileBytes(file, "two"), 0u);
  AwaitReport();
  ASSERT_EQ(host.pageQuestions.size(), 2u);
  EXPECT_EQ(host.pageQuestions[1].newValue, "two");
  // And the tick the rest.
  SetTextValue(HKEY_CURRENT_USER, kKey, "Timed", L"two");
  Settle();
  Tick();
  ASSERT_EQ(host.pageQuestions.size(), 3u);
  EXPECT_EQ(host.pageQuestions[2].place->recordName, "idle timed value");
}

// Without a watch, or with one that does not arm the table's keys, every tick reads every
// place, as the timer alone must.
TEST_F(IdleTickTest, WithoutAWatchOnEveryKeyEveryTickReadsEverything) {
  for (bool withWatch : {false, true}) {
    SCOPED_TRACE(withWatch ? "a watch on the folders alone" : "no watch");
    Make();
    if (withWatch) StartWatch(false);
    StartQuiet();
    for (int i = 0; i < 5; ++i) Tick();
    EXPECT_EQ(notified->reads, 5);
    EXPECT_EQ(line->reads, 5);
    if (watch) {
      engine->SetFolderChanges(nullptr);
      watch.reset();
    }
    engine.reset();
  }
}

// A report the guard did not act on (protection off) leaves the watch's number moved: the
// first tick after reads every place and finds the change.
TEST_F(IdleTickTest, AChangeWhileProtectionIsOffIsFoundByTheFirstTickAfter) {
  Make();
  StartWatch();
  StartQuiet();
  engine->SetPaused(true);
  SetTextValue(HKEY_CURRENT_USER, kKey, "Notified", L"while off");
  AwaitReport(false);
  engine->SetPaused(false);
  host.answers = {kNo};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 1u);
  EXPECT_EQ(host.pageQuestions[0].newValue, "while off");
}

// A file system that sends no notification: the change is found by the round of
// re-checks, within kRecheckEvery ticks for the one file place.
TEST_F(IdleTickTest, AFileThatSendsNoNotificationIsFoundByTheRecheck) {
  Make(false);
  StartWatch();
  StartQuiet();
  ASSERT_EQ(ReplaceFileBytes(file, "unnotified"), 0u);
  host.answers = {kNo};
  int ticks = 0;
  while (host.pageQuestions.empty() && ticks < 2 * static_cast<int>(Engine::kRecheckEvery)) {
    Tick();
    ++ticks;
  }
  ASSERT_EQ(host.pageQuestions.size(), 1u);
  EXPECT_EQ(host.pageQuestions[0].newValue, "unnotified");
  EXPECT_LE(ticks, static_cast<int>(Engine::kRecheckEvery));
  EXPECT_EQ(notified->reads, 0);
}

// What no notification brings back is looked at by the ticks: an undo that waited for the
// place's owner is asked again once the owner lets go, and an undo that failed is asked
// again at the next tick, though the place did not change.
TEST_F(IdleTickTest, AnUndoThatWaitsOrFailedIsAskedAgainByTheTick) {
  const struct {
    const char* name;
    bool busy;
    bool fail;
  } kCases[] = {
      /* 0 */ {"the owner holds the file", true, false},
      /* 1 */ {"the undo fails", false, true},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    host.pageQuestions.clear();
    Make();
    StartWatch();
    StartQuiet();
    line->busy = test.busy;
    line->fail = test.fail;
    host.answers = {kYes, kYes};
    ASSERT_EQ(ReplaceFileBytes(file, "hijacked"), 0u);
    AwaitReport();
    ASSERT_EQ(host.pageQuestions.size(), 1u);
    line->busy = false;
    line->fail = false;
    Settle();
    engine->CheckSettings();
    ASSERT_EQ(host.pageQuestions.size(), 2u);
    EXPECT_EQ(host.pageQuestions[1].newValue, "hijacked");
    engine->CheckSettings();
    EXPECT_EQ(host.pageQuestions.size(), 2u);
    EXPECT_EQ(ReadFileBytes(file, 4096).bytes, "one");
    engine->SetFolderChanges(nullptr);
    watch.reset();
    engine.reset();
  }
}

}  // namespace
}  // namespace quillfence::test
