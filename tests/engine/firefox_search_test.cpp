// Firefox's default search engine in search.json.mozlz4: decoded with the reference LZ4
// library and nothing accepted from a file that lies; asked about per profile; undone by
// putting back the copy of the accepted file, whole, while Firefox does not run.
#include <gtest/gtest.h>

#include <windows.h>

#include "places/browser_setting_rows.h"
#include "places/firefox_search.h"
#include "places/mozlz4.h"
#include "engine_fixture.h"
#include "win/error_words.h"

namespace quillfence::test {
namespace {

// Builds a search.json text holding two engines, "good@search" and "evil-id", with
// metaData.defaultEngineId set to the id given. The tests derive the shown engine name and its
// template from the chosen id, and they also pass ids that match neither engine.
std::string SearchJson(const std::string& defaultId) {
  return "{\"version\":9,\"engines\":["
         "{\"id\":\"good@search\",\"_name\":\"Good\",\"_urls\":[{\"template\":"
         "\"https://good.example/search?q={searchTerms}\"},{\"type\":\"application/"
         "x-suggestions+json\",\"template\":\"https://good.example/suggest\"}]},"
         "{\"id\":\"evil-id\",\"_name\":\"Evil \xC3\xA9\",\"_urls\":[{\"type\":\"text/html\","
         "\"template\":\"http://evil.example:8080/s?q={searchTerms}\"}]}],"
         "\"metaData\":{\"defaultEngineId\":\"" +
         defaultId + "\",\"defaultEngineIdHash\":\"abc=\"}}";
}

TEST(MozLz4, DecodesOnlyWhatIsWholeAndTrue) {
  // The 3000 trailing spaces give the encoder a long repeated run. The encoded file therefore
  // holds more than plain literal bytes.
  const std::string text = SearchJson("good@search") + std::string(3000, ' ');
  const std::string good = EncodeMozLz4(text);
  ASSERT_EQ(DecodeMozLz4(good), text);

  // Rewrites bytes 8 to 11 of the good file, lowest byte first, so only the stored decoded size
  // differs. Cases 4 to 6 claim one byte more, one byte less, and the largest value, and each must
  // be refused.
  auto withSize = [&](std::uint32_t size) {
    std::string bytes = good;
    for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<char>((size >> (8 * i)) & 0xFF);
    return bytes;
  };
  // Keeps the first 12 bytes of the good file and replaces everything after them with a short
  // body.
  std::string overrun = good;
  // A match whose offset reaches before the start of the text.
  overrun.replace(12, std::string::npos,
                  std::string("\x1F"
                              "abc"
                              "\xFF\xFF",
                              6));
  // Case 1 is the 12 bytes before the body with nothing after them. Cases 2 and 3 alter the
  // leading bytes ahead of the size. Case 7 drops the last five bytes. Every case must decode to
  // no value.
  const std::string cases[] = {
      /* 0 */ "",
      /* 1 */ good.substr(0, 12),
      /* 2 */ "mozLz41" + good.substr(7),
      /* 3 */ "jsonlz4\0" + good.substr(8),
      /* 4 */ withSize(static_cast<std::uint32_t>(text.size() + 1)),
      /* 5 */ withSize(static_cast<std::uint32_t>(text.size() - 1)),
      /* 6 */ withSize(0xFFFFFFFFu),
      /* 7 */ good.substr(0, good.size() - 5),
      /* 8 */ overrun,
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_FALSE(DecodeMozLz4(cases[i])) << "case " << i;
  }
  // The second argument caps the decoded size. A cap one byte below the true length must fail even
  // though the file is whole.
  EXPECT_FALSE(DecodeMozLz4(good, text.size() - 1)) << "past the cap";
}

// Expected output shows "_name - template": for the good engine the search template is shown, not
// its suggestions one. An id naming no listed engine is shown as the id itself. With no default at
// all, the built-in phrase is shown. Older files with metaData.current are matched by _name. JSON
// cut short gives no value.
TEST(MozLz4, NamesTheDefaultEngine) {
  EXPECT_EQ(DefaultSearchEngine(SearchJson("good@search")),
            "Good - https://good.example/search?q={searchTerms}");
  EXPECT_EQ(DefaultSearchEngine(SearchJson("evil-id")),
            "Evil \xC3\xA9 - http://evil.example:8080/s?q={searchTerms}");
  EXPECT_EQ(DefaultSearchEngine(SearchJson("app-provided@search")), "app-provided@search");
  EXPECT_EQ(DefaultSearchEngine("{\"engines\":[],\"metaData\":{}}"), "(the built-in default)");
  EXPECT_EQ(DefaultSearchEngine("{\"engines\":[{\"_name\":\"Old\"}],\"metaData\":{\"current\":"
                                "\"Old\"}}"),
            "Old");
  EXPECT_FALSE(DefaultSearchEngine("{\"engines\":["));
}

class FirefoxSearchTest : public EngineTest {
 protected:
  // roots is initialised from local and roaming, so those two members must stay declared before
  // it. Browser-setting rows are rebuilt from these roots, and the Firefox search row is found by
  // its record name. One profile, "work", is listed in profiles.ini.
  FirefoxSearchTest() : roots{local.path(), roaming.path()} {
    for (const WatchedPlace& place : WatchedPlaces()) {
      if (place.group != PlaceGroup::kBrowserSettings) table.push_back(place);
    }
    const std::size_t first = table.size();
    AddBrowserSettingRows(table, roots);
    for (std::size_t i = first; i < table.size(); ++i) {
      if (table[i].recordName.ends_with("Firefox\\search")) row = i;
    }
    const std::string firefox = roaming.path() + "\\Mozilla\\Firefox";
    ::CreateDirectoryA((roaming.path() + "\\Mozilla").c_str(), nullptr);
    ::CreateDirectoryA(firefox.c_str(), nullptr);
    profile = firefox + "\\work";
    ::CreateDirectoryA(profile.c_str(), nullptr);
    roaming.Write("Mozilla\\Firefox\\profiles.ini",
                  "[Profile0]\nName=Work\nIsRelative=1\nPath=work\n");
  }
  void SetUp() override {
    EngineTest::SetUp();
    // The engine is built from this table, so row indexes the same place in its baseline and
    // record.
    engine = std::make_unique<Engine>(host, cipher, build::kDatabasePassword, folder.path(), table);
  }
  // ASSERT_EQ inside this void helper ends only the helper on failure, not the calling test.
  void Write(const std::string& bytes) {
    ASSERT_EQ(ReplaceFileBytes(profile + "\\search.json.mozlz4", bytes), 0u);
  }
  std::string Read() { return ReadFileBytes(profile + "\\search.json.mozlz4", 1 << 20).bytes; }

  TempDir local, roaming;
  ProfileRoots roots;
  std::vector<WatchedPlace> table;
  std::size_t row = 0;
  std::string profile;
};

TEST_F(FirefoxSearchTest, AChangedEngineIsAskedAboutAndTheKeptFileGoesBackWhenFirefoxHasClosed) {
  const std::string accepted = EncodeMozLz4(SearchJson("good@search"));
  Write(accepted);
  engine->StartupCheck();
  // row stays 0 when no record name matches. A baseline of one item stands for the single listed
  // profile.
  ASSERT_NE(row, 0u);
  EXPECT_EQ(engine->PlaceBaseline(row).items.size(), 1u);

  // Bad files: nothing asked, nothing written, the last state kept.
  const std::string bad[] = {"not lz4 at all",
                             "mozLz40" + std::string(1, '\0') + "\xFF\xFF\xFF\x7F",
                             accepted.substr(0, accepted.size() / 2)};
  // For each unreadable or untrue file, nothing is asked, the file is left as written, and the
  // accepted state stays.
  for (const std::string& bytes : bad) {
    Write(bytes);
    engine->CheckSettings();
    EXPECT_TRUE(host.questions.empty());
    EXPECT_EQ(Read(), bytes);
  }

  const std::string hijacked = EncodeMozLz4(SearchJson("evil-id"));
  Write(hijacked);
  // While parent.lock is held without sharing, the note reports Firefox running with the profile.
  // YES then writes nothing yet.
  HANDLE lock = ::CreateFileA((profile + "\\parent.lock").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                              nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.questions.size(), 1u);
  EXPECT_EQ(host.questions[0].oldValue, "Good - https://good.example/search?q={searchTerms}");
  EXPECT_EQ(host.questions[0].newValue,
            "Evil \xC3\xA9 - http://evil.example:8080/s?q={searchTerms}");
  EXPECT_EQ(host.questions[0].note,
            "Firefox profile \"Work\": default search engine. Firefox is running with this "
            "profile: the undo waits until it has closed.");
  EXPECT_EQ(Read(), hijacked);
  // A further check asks nothing again while the lock is held.
  engine->CheckSettings();
  EXPECT_EQ(host.questions.size(), 1u);

  ::CloseHandle(lock);
  // Once the lock is closed, the question returns, and YES puts the kept copy back byte for byte.
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.questions.size(), 2u);
  EXPECT_EQ(Read(), accepted) << "the kept file was not put back whole";
  // After the restore the file matches the accepted state, so no further question arises.
  engine->CheckSettings();
  EXPECT_EQ(host.questions.size(), 2u);
}

// The kept copy of the accepted file replaced by another program: YES writes nothing and
// says why; the profile keeps what it holds.
TEST_F(FirefoxSearchTest, AKeptCopyAnotherProgramWroteIsNeverWrittenBack) {
  Write(EncodeMozLz4(SearchJson("good@search")));
  engine->StartupCheck();
  const std::string hijacked = EncodeMozLz4(SearchJson("evil-id"));
  Write(hijacked);
  // CopyPath locates the kept copy from the profile folder and the accepted engine's shown text.
  // Once another program overwrites it, the undo logs kErrorNotSealed and leaves the profile file
  // as it is.
  const auto& source = static_cast<const FirefoxSearchSource&>(*table[row].source);
  const std::string copy =
      source.CopyPath(profile, "Good - https://good.example/search?q={searchTerms}");
  ASSERT_TRUE(StampOf(copy).exists);
  ASSERT_EQ(ReplaceFileBytes(copy, hijacked), 0u);
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.questions.size(), 1u);
  EXPECT_EQ(Read(), hijacked);
  ASSERT_FALSE(host.log.empty());
  EXPECT_NE(host.log.back().find(std::string(kFailedSuffix) +
                                 ErrorWords(static_cast<std::int32_t>(kErrorNotSealed))),
            std::string::npos)
      << host.log.back();
}

}  // namespace
}  // namespace quillfence::test
