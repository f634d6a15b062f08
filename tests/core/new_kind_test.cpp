// A kind of place the program does not have, added as every kind is: a source of its own
// and one rows function, against the core alone (this program links no kind of place, and
// no file of the engine knows this one). Its row is asked about, undone, accepted, stored,
// woken by its change watch and compared again at the next start, like every row.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "build_settings.h"
#include "cipher/clsCryptAPI2.h"
#include "engine/engine.h"
#include "engine/watched_place.h"
#include "settings/file_snapshot.h"
#include "settings/change_watch.h"
#include "support/sandbox.h"

namespace quillfence::test {
namespace {

// The new kind: a small text file whose whole text is the page a program lands on.
class LandingFileSource : public Source {
 public:
  explicit LandingFileSource(std::string path) : path_(std::move(path)) {}

  Shape shape() const override { return Shape::kValue; }
  std::optional<PlaceState> Read(SourceReader& reader) const override {
    const FileBytes& file = reader.File(path_, 1 << 16);
    PlaceState state;
    if (file.error == kFileMissing) {
      state.text = kNone;
      return state;
    }
    if (file.error != 0) {
      reader.Failed(static_cast<std::int32_t>(file.error));
      return std::nullopt;
    }
    state.text = file.bytes;
    return state;
  }
  std::string Name() const override { return path_; }
  std::int32_t Undo(const PlaceChange& change) const override {
    if (change.oldValue == kNone) {
      return ::DeleteFileA(path_.c_str()) ? 0 : static_cast<std::int32_t>(::GetLastError());
    }
    return static_cast<std::int32_t>(ReplaceFileBytes(path_, change.oldValue));
  }
  std::vector<WatchedFolder> WatchFolders() const override {
    return {{path_.substr(0, path_.find_last_of('\\')), false}};
  }

 private:
  std::string path_;
};

// The kind's one rows function.
void AddLandingRows(std::vector<WatchedPlace>& table, const std::string& path) {
  WatchedPlace place{};
  place.source = std::make_shared<LandingFileSource>(path);
  place.group = PlaceGroup::kBrowserSettings;
  place.recordName = "landing file";
  place.missingEntry = MissingEntry::kTakenAndSaid;
  place.baselineLog = " - Landing file not in the stored record - present state taken";
  place.heading = "WARNING! The landing page has changed!";
  place.sentence = "The landing page has been changed from";
  place.successRestore = "Old landing page restored (";
  place.successRemove = "Landing page removed (";
  place.noticeEnd = ")";
  place.logRestore = " - New landing page detected - action: restore";
  place.logRemove = " - New landing page detected - action: remove";
  place.logKeep = " - New landing page detected - action: keep";
  place.logSpywareRestore = place.logRestore;
  place.logSpywareRemove = place.logRemove;
  place.logSpywareKeep = place.logKeep;
  table.push_back(std::move(place));
}

// Answers from a script and keeps what the engine said.
class Host : public EngineHost {
 public:
  bool Ask(const Question& question) override {
    questions.push_back(question);
    if (answers.empty()) {
      ADD_FAILURE() << "an unexpected question: " << question.newValue;
      return true;
    }
    const bool yes = answers.front();
    answers.pop_front();
    return yes;
  }
  void AddLogLine(const std::string& message) override { log.push_back(message); }
  void ShowSuccess(const std::string& text) override { successes.push_back(text); }
  void SetDatabaseDate(DatabaseKind, const std::string&) override {}
  void ShowMainWindow() override {}
  void ShowPartialProtection(bool) override {}

  std::deque<bool> answers;
  std::vector<Question> questions;
  std::vector<std::string> log;
  std::vector<std::string> successes;
};

std::string Contents(const std::string& path) {
  return ReadFileBytes(path, 1 << 16).bytes;
}

TEST(NewKind, IsAskedUndoneAcceptedStoredWokenByItsWatchAndCheckedAtTheNextStart) {
  clsCryptAPI2 cipher;
  cipher.SessionStart();
  RegistrySandbox sandbox;
  TempDir profile, databases;
  const std::string path = profile.File("landing.txt");
  std::vector<WatchedPlace> table;
  AddLandingRows(table, path);
  Host host;
  auto engine =
      std::make_unique<Engine>(host, cipher, build::kDatabasePassword, databases.path(), table);

  profile.Write("landing.txt", "http://first.example/");
  engine->StartupCheck();  // the first run takes what is there
  EXPECT_TRUE(host.questions.empty());

  // NO: accepted and stored at once.
  profile.Write("landing.txt", "http://second.example/");
  host.answers = {false};
  engine->CheckSettings();
  ASSERT_EQ(host.questions.size(), 1u);
  EXPECT_EQ(host.questions[0].place->heading, "WARNING! The landing page has changed!");
  EXPECT_EQ(host.questions[0].oldValue, "http://first.example/");
  EXPECT_EQ(host.questions[0].newValue, "http://second.example/");
  EXPECT_EQ(host.log.back(), " - New landing page detected - action: keep");
  ASSERT_TRUE(engine->ReadStoredRecord().rows[0]);
  EXPECT_EQ(engine->ReadStoredRecord().rows[0]->text, "http://second.example/");

  // Its folder's change wakes a check through the change watch, not a timer; YES writes
  // the accepted text back, logs it and shows the notice; the next check is silent.
  std::atomic<bool> woken{false};
  ChangeWatch watch(
      engine->WatchedKeys(), [&] { woken = true; }, [&] { return engine->WatchedFolders(); });
  ASSERT_TRUE(watch.Start());
  profile.Write("landing.txt", "http://third.example/");
  for (int i = 0; i < 500 && !woken; ++i) ::Sleep(10);
  ASSERT_TRUE(woken) << "the change watch did not wake";
  watch.TakeChange();
  host.answers = {true};
  EXPECT_TRUE(engine->CheckOnChange());
  watch.Stop();
  ASSERT_EQ(host.questions.size(), 2u);
  EXPECT_EQ(Contents(path), "http://second.example/");
  EXPECT_EQ(host.log.back(), " - New landing page detected - action: restore");
  EXPECT_EQ(host.successes.back(), "Old landing page restored (http://second.example/)");
  engine->CheckSettings();
  EXPECT_EQ(host.questions.size(), 2u);

  // A change made while the guard was not running is asked about at the next start.
  engine.reset();
  profile.Write("landing.txt", "http://while-off.example/");
  engine =
      std::make_unique<Engine>(host, cipher, build::kDatabasePassword, databases.path(), table);
  host.answers = {true};
  engine->StartupCheck();
  ASSERT_EQ(host.questions.size(), 3u);
  EXPECT_EQ(host.questions[2].oldValue, "http://second.example/");
  EXPECT_EQ(Contents(path), "http://second.example/");
}

}  // namespace
}  // namespace quillfence::test
