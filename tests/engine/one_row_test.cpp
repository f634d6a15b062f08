// Watching one more registry value is one more row of the table: this build's table with
// one row added is asked about, undone, accepted, stored, checked at start-up and woken by
// its key's changes like every row, with no other code.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine_fixture.h"
#include "support/place_rows.h"

namespace quillfence::test {
namespace {

constexpr char kKey[] = "Software\\Quillfence Tests\\Added Place";
constexpr char kValue[] = "Landing Page";

WatchedPlace AddedRow() {
  WatchedPlace place{};
  place.source = std::make_shared<RegistrySource>(
      RegistryLocation{RegistryRoot::kCurrentUser, kKey, RegistryView::kDefault}, kValue,
      PlaceKind::kText, RegistrySource::Options{.watched = true});
  place.database = DatabaseKind::kHome;
  place.recordName = "added landing page";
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
  return place;
}

class OneRowTest : public EngineTest {
 protected:
  OneRowTest() : table(WatchedPlaces()) {
    table.push_back(AddedRow());
    row = table.size() - 1;
  }
  void SetUp() override {
    EngineTest::SetUp();
    engine = std::make_unique<Engine>(host, cipher, build::kDatabasePassword, folder.path(), table);
  }
  void Write(const std::string& text) {
    SetTextValue(HKEY_CURRENT_USER, kKey, kValue, Widen(text));
  }
  std::string Read() {
    return Narrow(GetTextValue(HKEY_CURRENT_USER, kKey, kValue).value_or(L"(missing)"));
  }

  std::vector<WatchedPlace> table;
  std::size_t row = 0;
};

TEST_F(OneRowTest, IsAskedUndoneAcceptedStoredAndWatched) {
  Write("http://first.example/");
  engine->StartupCheck();  // first run: the present value is the baseline
  EXPECT_TRUE(host.pageQuestions.empty());

  // NO: accepted and stored at once.
  Write("http://second.example/");
  host.answers = {kNo};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 1u);
  EXPECT_EQ(host.pageQuestions[0].place->heading, "WARNING! The landing page has changed!");
  EXPECT_EQ(host.pageQuestions[0].oldValue, "http://first.example/");
  EXPECT_EQ(host.pageQuestions[0].newValue, "http://second.example/");
  EXPECT_EQ(host.log.back(), " - New landing page detected - action: keep");
  ASSERT_TRUE(engine->ReadStoredRecord().rows[row]);
  EXPECT_EQ(engine->ReadStoredRecord().rows[row]->text, "http://second.example/");

  // YES: written back, logged and noticed; the next check is silent.
  Write("http://third.example/");
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 2u);
  EXPECT_EQ(Read(), "http://second.example/");
  EXPECT_EQ(host.log.back(), " - New landing page detected - action: restore");
  EXPECT_EQ(host.successes.back(), "Old landing page restored (http://second.example/)");
  engine->CheckSettings();
  EXPECT_EQ(host.pageQuestions.size(), 2u);

  // Its key wakes a check.
  const std::vector<WatchedKey> keys = engine->WatchedKeys();
  EXPECT_TRUE(std::any_of(keys.begin(), keys.end(), [](const WatchedKey& key) {
    return key.location.path == kKey && key.values;
  }));

  // A change made while the guard was not running is asked about at the next start.
  engine.reset();
  Write("http://while-off.example/");
  engine = std::make_unique<Engine>(host, cipher, build::kDatabasePassword, folder.path(), table);
  host.answers = {kYes};
  engine->StartupCheck();
  ASSERT_EQ(host.pageQuestions.size(), 3u);
  EXPECT_EQ(host.pageQuestions[2].oldValue, "http://second.example/");
  EXPECT_EQ(Read(), "http://second.example/");
}

}  // namespace
}  // namespace quillfence::test
