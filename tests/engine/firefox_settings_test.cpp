// Firefox's own settings in prefs.js and user.js: read as Firefox reads them, asked about
// per profile and file, and undone by changing the one statement at stake while Firefox
// does not run with the profile, every other byte of the file kept.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>

#include "places/browser_setting_rows.h"
#include "places/chromium_settings.h"
#include "places/firefox_prefs.h"
#include "places/firefox_settings.h"
#include "engine_fixture.h"
#include "win/error_words.h"

namespace quillfence::test {
namespace {

const std::vector<std::string> kAll;

TEST(FirefoxPrefs, ReadsStatementsAsFirefoxDoes) {
  const std::string text =
      "// Mozilla User Preferences\r\n"
      "/* a comment with user_pref(\"browser.startup.homepage\", \"no\"); inside */\n"
      "# a hash comment user_pref(\"a\", 1);\n"
      "user_pref(\"browser.startup.homepage\", \"http://first.example/\");\n"
      "user_pref('single', 'it\\'s \\\"q\\\" \\\\ \\x41\\u00e9\\ud83d\\ude00 caf\xC3\xA9');\n"
      "  user_pref ( \"spaced\" ,\n  -42 ) ;\n"
      "user_pref(\"flag\", true);user_pref(\"other\", false);\n"
      "user_pref(\"broken\", http://unquoted);\n"
      "user_pref(\"unterminated\", \"no end);\n"
      "user_pref(\"after\", 7);\n"
      "garbage here;\n"
      "pref(\"default.style\", 3);\n"
      "user_pref(\"browser.startup.homepage\", \"http://last.example/|http://two.example/\");";
  const std::vector<PrefStatement> statements = ParsePrefs(text, kAll);
  std::vector<std::string> seen;
  for (const PrefStatement& statement : statements) {
    seen.push_back(statement.name + "=" + statement.value + "@" +
                   std::string(text.substr(statement.begin, 9)));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "browser.startup.homepage=http://first.example/@user_pref",
                      "single=it's \"q\" \\ A\xC3\xA9\xF0\x9F\x98\x80 caf\xC3\xA9@user_pref",
                      "spaced=-42@user_pref",
                      "flag=true@user_pref",
                      "other=false@user_pref",
                      "after=7@user_pref",
                      "default.style=3@pref(\"def",
                      "browser.startup.homepage=http://last.example/|http://two.example/@user_pref",
                  }));
  const PrefStatement* last = LastPref(statements, "browser.startup.homepage");
  ASSERT_TRUE(last);
  EXPECT_EQ(text.substr(last->end - 3), "\");");
  EXPECT_EQ(statements[2].type, PrefType::kNumber);
  EXPECT_EQ(statements[3].type, PrefType::kBoolean);
  EXPECT_EQ(ParsePrefs(text, {"spaced"}).size(), 1u);

  // Nothing but garbage, or a file cut anywhere: no statement it cannot read, no hang.
  for (std::size_t cut = 0; cut < text.size(); cut += 7) {
    for (const PrefStatement& statement : ParsePrefs(text.substr(0, cut), kAll)) {
      EXPECT_LE(statement.end, cut);
    }
  }
}

TEST(FirefoxPrefs, AnEditChangesOneStatementAndKeepsEveryOtherByte) {
  const std::string user =
      "// my own settings\r\n"
      "user_pref(\"browser.tabs.warnOnClose\", false); // keep\r\n"
      "  user_pref(\"browser.startup.homepage\", \"http://hijack.example/\");  \r\n"
      "user_pref(\"privacy.donottrackheader.enabled\", true);\r\n"
      "user_pref(\"browser.startup.homepage\", \"http://hijack.example/\"); user_pref(\"x\", "
      "1);\r\n"
      "\xEF\xBB\xBF\xC3\xA9 not a statement\r\n";
  EXPECT_EQ(WithoutPref(user, "browser.startup.homepage"),
            "// my own settings\r\n"
            "user_pref(\"browser.tabs.warnOnClose\", false); // keep\r\n"
            "user_pref(\"privacy.donottrackheader.enabled\", true);\r\n"
            " user_pref(\"x\", 1);\r\n"
            "\xEF\xBB\xBF\xC3\xA9 not a statement\r\n");
  EXPECT_EQ(WithoutPref(user, "absent"), user);

  const std::string prefs =
      "user_pref(\"browser.startup.homepage\", \"http://a.example/\");\n"
      "user_pref(\"network.proxy.type\", 1);\n"
      "user_pref(\"network.proxy.type\", 1);";
  EXPECT_EQ(WithPref(prefs, "network.proxy.type", PrefType::kNumber, "0"),
            "user_pref(\"browser.startup.homepage\", \"http://a.example/\");\n"
            "user_pref(\"network.proxy.type\", 1);\n"
            "user_pref(\"network.proxy.type\", 0);");
  EXPECT_EQ(WithPref(prefs, "network.proxy.http", PrefType::kString, "a \"b\" \\c\n"),
            prefs + "\nuser_pref(\"network.proxy.http\", \"a \\\"b\\\" \\\\c\\n\");\n");
  EXPECT_EQ(WithPref("", "browser.startup.page", PrefType::kNumber, "3"),
            "user_pref(\"browser.startup.page\", 3);\n");
  // What is written reads back as the value.
  const std::string odd = "caf\xC3\xA9 \"x\" \\ | 'y'\r\n";
  const std::vector<PrefStatement> back =
      ParsePrefs(WithPref(prefs, "browser.startup.homepage", PrefType::kString, odd), kAll);
  EXPECT_EQ(LastPref(back, "browser.startup.homepage")->value, odd);
}

TEST(FirefoxPrefs, AFiftyThousandLinePrefsFileIsReadWhole) {
  std::string text = "// Mozilla User Preferences\n";
  for (int i = 0; i < 50000; ++i) {
    text += "user_pref(\"extensions.some.pref" + std::to_string(i) + "\", \"value \\\"" +
            std::to_string(i) + "\\\" \xC3\xA9\");\n";
  }
  text += "user_pref(\"network.proxy.autoconfig_url\", \"http://pac.example/proxy.pac\");\n";
  const std::vector<PrefStatement> statements =
      ParsePrefs(text, {"network.proxy.autoconfig_url", "extensions.some.pref49999"});
  ASSERT_EQ(statements.size(), 2u);
  EXPECT_EQ(statements[0].value, "value \"49999\" \xC3\xA9");
  EXPECT_EQ(statements[1].value, "http://pac.example/proxy.pac");
}

// A read for a few names passes over every other statement's value without unescaping
// it: it must end each statement where the full read does, so that what it finds for a
// name (value, kind, place in the file) is what the full read finds for it.
TEST(FirefoxPrefs, AReadForSomeNamesFindsWhatTheFullReadFindsForThem) {
  const std::string kHome = "browser.startup.homepage";
  const std::string kPage = "browser.startup.page";
  struct Case {
    std::string text;
    // The value the read for kHome or kPage finds last; "-" for none.
    const char* home;
    const char* page;
  };
  const Case cases[] = {
      // 0: a wanted name is the start of another pref's name, and the other way round
      {"user_pref(\"browser.startup.homepage_override.mstone\", \"115.0\");\n"
       "user_pref(\"browser.startup.homepage\", \"http://home.example/\");\n"
       "user_pref(\"browser.startup.pages\", 9);user_pref(\"browser.startup\", 8);\n",
       "http://home.example/", "-"},
      // 1: a statement inside another pref's string, in both quotes, and in comments
      {"user_pref(\"app.note\", \"user_pref(\\\"browser.startup.homepage\\\", \\\"x\\\");\");\n"
       "user_pref('app.other', 'user_pref(\"browser.startup.page\", 1);');\n"
       "/* user_pref(\"browser.startup.page\", 2); */ // user_pref(\"browser.startup.page\", 3);\n"
       "user_pref(\"browser.startup.page\", 4);\n",
       "-", "4"},
      // 2: escaped quotes and backslashes in a pref passed over
      {"user_pref(\"app.x\", \"a \\\\\\\" ; user_pref(\\\"browser.startup.page\\\", 1); \\\\\");"
       "user_pref(\"browser.startup.page\", 5);\n",
       "-", "5"},
      // 3: a pref passed over that cannot be read (a bad escape, a string left open, a
      // broken surrogate pair): the statements after it are found as the full read finds them
      {"user_pref(\"app.x\", \"\\xZZ\"); user_pref(\"browser.startup.page\", 6);\n"
       "user_pref(\"app.y\", \"open; user_pref(\"browser.startup.homepage\", \"lost\");\n"
       "user_pref(\"app.z\", \"\\ud83d\\u00\"); user_pref(\"browser.startup.homepage\", \"h\");\n"
       "user_pref(\"app.w\", \"\\ud83d\\u0041\"); user_pref(\"browser.startup.page\", 7);\n",
       "h", "7"},
      // 4: a wanted name written with escapes is the same name
      {"user_pref(\"browser.startup.\\x70age\", 2);\n"
       "user_pref(\"browser.startup.homepage\", 'caf\\u00e9');\n",
       "caf\xC3\xA9", "2"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    const std::string& text = cases[i].text;
    const std::vector<PrefStatement> all = ParsePrefs(text, kAll);
    for (const std::string& name : {kHome, kPage}) {
      SCOPED_TRACE(name);
      std::vector<std::string> expected, found;
      for (const PrefStatement& s : all) {
        if (s.name != name) continue;
        expected.push_back(s.value + "|" + std::to_string(static_cast<int>(s.type)) + "@" +
                           std::to_string(s.begin) + "-" + std::to_string(s.end));
      }
      for (const PrefStatement& s : ParsePrefs(text, {name, "unlisted.pref"})) {
        found.push_back(s.value + "|" + std::to_string(static_cast<int>(s.type)) + "@" +
                        std::to_string(s.begin) + "-" + std::to_string(s.end));
      }
      EXPECT_EQ(found, expected);
      const std::vector<PrefStatement> own = ParsePrefs(text, {name});
      const PrefStatement* last = LastPref(own, name);
      EXPECT_EQ(last ? last->value : "-", name == kHome ? cases[i].home : cases[i].page);
    }
  }
}

class FirefoxSettingsTest : public EngineTest {
 protected:
  FirefoxSettingsTest() : roots{local.path(), roaming.path()} {
    for (const WatchedPlace& place : WatchedPlaces()) {
      if (place.group != PlaceGroup::kBrowserSettings) table.push_back(place);
    }
    const std::size_t first = table.size();
    AddBrowserSettingRows(table, roots);
    for (std::size_t i = first; i < table.size(); ++i) {
      if (table[i].recordName.ends_with("Firefox\\prefs")) row = i;
    }
    const std::string firefox = roaming.path() + "\\Mozilla";
    ::CreateDirectoryA(firefox.c_str(), nullptr);
    ::CreateDirectoryA((firefox + "\\Firefox").c_str(), nullptr);
    ::CreateDirectoryA((firefox + "\\Firefox\\Profiles").c_str(), nullptr);
    profile = firefox + "\\Firefox\\Profiles\\abc.default-release";
    ::CreateDirectoryA(profile.c_str(), nullptr);
    roaming.Write("Mozilla\\Firefox\\profiles.ini",
                  "[Profile0]\r\nName=default-release\r\nIsRelative=1\r\n"
                  "Path=Profiles/abc.default-release\r\n"
                  "[Profile1]\r\nName=gone\r\nIsRelative=1\r\nPath=Profiles/missing\r\n"
                  "[Profile2]\r\nName=escapes\r\nIsRelative=1\r\nPath=../../outside\r\n");
  }
  void SetUp() override {
    EngineTest::SetUp();
    Restart();
  }
  void Restart() {
    engine.reset();
    engine = std::make_unique<Engine>(host, cipher, build::kDatabasePassword, folder.path(), table);
  }
  void Write(const char* name, const std::string& bytes) {
    ASSERT_EQ(ReplaceFileBytes(profile + "\\" + name, bytes), 0u);
  }
  std::string Read(const char* name) { return ReadFileBytes(profile + "\\" + name, 1 << 20).bytes; }

  TempDir local, roaming;
  ProfileRoots roots;
  std::vector<WatchedPlace> table;
  std::size_t row = 0;
  std::string profile;
};

const char kPrefs[] =
    "// Mozilla User Preferences\n\n"
    "user_pref(\"app.update.lastUpdateTime\", 1700000000);\n"
    "user_pref(\"browser.startup.homepage\", \"http://home.example/\");\n"
    "user_pref(\"browser.startup.page\", 1);\n";
const char kUserOwn[] =
    "// my own tweaks\r\nuser_pref(\"browser.tabs.warnOnClose\", false);\r\n"
    "user_pref(\"network.proxy.type\", 0);\r\n";

TEST_F(FirefoxSettingsTest, AHijackedUserJsLineGoesAndTheUsersOwnLinesStayByteForByte) {
  Write("prefs.js", kPrefs);
  Write("user.js", kUserOwn);
  engine->StartupCheck();
  EXPECT_TRUE(host.questions.empty());
  EXPECT_EQ(engine->PlaceBaseline(row).items.size(), 3u);

  const std::string hijacked =
      std::string(kUserOwn) +
      "user_pref(\"browser.startup.homepage\", \"http://hijack.example/\");\r\n" +
      "user_pref(\"network.proxy.autoconfig_url\", \"http://pac.example/p.pac\");\r\n";
  Write("user.js", hijacked);
  host.answers = {kYes, kNo};
  engine->CheckSettings();
  ASSERT_EQ(host.questions.size(), 2u);
  EXPECT_EQ(host.questions[0].oldValue, kNone);
  EXPECT_EQ(host.questions[0].newValue, "http://hijack.example/");
  EXPECT_EQ(host.questions[0].note,
            "Firefox profile \"default-release\" (user.js, which wins over prefs.js): home page");
  EXPECT_EQ(host.questions[1].newValue, "http://pac.example/p.pac");
  EXPECT_EQ(Read("user.js"), std::string(kUserOwn) +
                                 "user_pref(\"network.proxy.autoconfig_url\", "
                                 "\"http://pac.example/p.pac\");\r\n");
  EXPECT_EQ(Read("prefs.js"), kPrefs);
  EXPECT_EQ(host.log[host.log.size() - 2],
            " - New Firefox profile setting detected - action: remove");
  engine->CheckSettings();
  EXPECT_EQ(host.questions.size(), 2u) << "the guard's own edit was asked about";

  // prefs.js changed while the guard was not running: the accepted line goes back in
  // place, the rest of the file as it is.
  Restart();
  std::string changed = kPrefs;
  changed.replace(changed.find("http://home.example/"), 20, "http://evil.example/");
  changed.replace(changed.find("page\", 1"), 8, "page\", 3");
  Write("prefs.js", changed);
  host.answers = {kYes, kYes};
  engine->StartupCheck();
  ASSERT_EQ(host.questions.size(), 4u);
  EXPECT_EQ(host.questions[2].note, "Firefox profile \"default-release\" (prefs.js): home page");
  EXPECT_EQ(Read("prefs.js"), kPrefs);
  EXPECT_EQ(host.successes.size(), 3u);
}

// While Firefox runs with the profile (it holds parent.lock open, sharing it with nobody),
// YES changes nothing, the alert says why, and the question comes back once it has closed.
TEST_F(FirefoxSettingsTest, WhileFirefoxRunsTheUndoWaitsUntilItHasClosed) {
  Write("prefs.js", kPrefs);
  engine->StartupCheck();
  std::string changed = kPrefs;
  changed +=
      "user_pref(\"network.proxy.type\", 1);\nuser_pref(\"network.proxy.http\", "
      "\"127.0.0.1\");\n";
  Write("prefs.js", changed);
  HANDLE lock = ::CreateFileA((profile + "\\parent.lock").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                              nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  host.answers = {kYes, kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.questions.size(), 2u);
  EXPECT_NE(host.questions[0].note.find("Firefox is running with this profile: the undo waits "
                                        "until it has closed."),
            std::string::npos)
      << host.questions[0].note;
  EXPECT_EQ(Read("prefs.js"), changed);
  EXPECT_EQ(host.log.back(),
            " - New Firefox profile setting detected - action: restore once Firefox has closed");
  engine->CheckSettings();
  EXPECT_EQ(host.questions.size(), 2u) << "asked again while Firefox runs";

  ::CloseHandle(lock);  // the file stays, as Firefox leaves it
  host.answers = {kYes, kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.questions.size(), 4u);
  EXPECT_EQ(host.questions[2].note.find("running"), std::string::npos);
  EXPECT_EQ(Read("prefs.js"), kPrefs);
}

// A user.js that is a folder, a prefs.js past the cap, a profile path that leaves the
// Firefox folder: nothing asked, nothing written, the last good state kept.
TEST_F(FirefoxSettingsTest, FilesThatCannotBeReadChangeNothingAndAreNotWritten) {
  Write("prefs.js", kPrefs);
  Write("user.js", kUserOwn);
  engine->StartupCheck();
  const PlaceState before = engine->PlaceBaseline(row);
  ASSERT_TRUE(::DeleteFileA((profile + "\\user.js").c_str()));
  ASSERT_TRUE(::CreateDirectoryA((profile + "\\user.js").c_str(), nullptr));
  engine->CheckSettings();
  EXPECT_TRUE(host.questions.empty());
  EXPECT_EQ(engine->PlaceBaseline(row), before);
  EXPECT_EQ(StampOf(profile + "\\user.js").folder, true);
  ASSERT_TRUE(::RemoveDirectoryA((profile + "\\user.js").c_str()));
  Write("user.js", kUserOwn);

  // An undo whose file changed again since the question is not written over.
  std::string changed = kPrefs;
  changed.replace(changed.find("http://home.example/"), 20, "http://evil.example/");
  Write("prefs.js", changed);
  std::string again = changed;
  again.replace(again.find("http://evil.example/"), 20, "http://more.example/");
  host.whileAsking = [&] { Write("prefs.js", again); };
  host.answers = {kYes};
  engine->CheckSettings();
  host.whileAsking = nullptr;
  ASSERT_EQ(host.questions.size(), 1u);
  EXPECT_EQ(Read("prefs.js"), again);
}

// Between the question and YES, another program makes the profile's name lead elsewhere
// or puts another file where user.js was: the undo writes the file it asked about or
// nothing, and never a file the question did not name.
TEST_F(FirefoxSettingsTest, AnUndoWritesTheFileItAskedAboutOrNothing) {
  Write("prefs.js", kPrefs);
  Write("user.js", kUserOwn);
  engine->StartupCheck();
  const std::string line =
      "user_pref(\"browser.startup.homepage\", \"http://hijack.example/\");\r\n";
  const std::string hijacked = std::string(kUserOwn) + line;

  // profiles.ini repointed to another profile whose user.js holds the same line.
  const std::string other = roaming.path() + "\\Mozilla\\Firefox\\Profiles\\other";
  ASSERT_TRUE(::CreateDirectoryA(other.c_str(), nullptr));
  roaming.Write("Mozilla\\Firefox\\Profiles\\other\\user.js", hijacked);
  Write("user.js", hijacked);
  host.whileAsking = [&] {
    roaming.Write("Mozilla\\Firefox\\profiles.ini",
                  "[Profile0]\r\nName=default-release\r\nIsRelative=1\r\nPath=Profiles/other\r\n");
  };
  host.answers = {kYes};
  engine->CheckSettings();
  host.whileAsking = nullptr;
  ASSERT_EQ(host.questions.size(), 1u);
  EXPECT_EQ(Read("user.js"), kUserOwn) << "the file asked about keeps the hijack";
  EXPECT_EQ(ReadFileBytes(other + "\\user.js", 1 << 20).bytes, hijacked)
      << "a file the question did not name was edited";
  roaming.Write("Mozilla\\Firefox\\profiles.ini",
                "[Profile0]\r\nName=default-release\r\nIsRelative=1\r\n"
                "Path=Profiles/abc.default-release\r\n");
  engine->CheckSettings();

  // user.js replaced by a hard link to another of the user's files that holds the line: the
  // link stays a link to that file, which nobody writes, and the log says why.
  Write("user.js", hijacked);
  TempDir documents;
  documents.Write("notes.txt", hijacked);
  const std::size_t asked = host.questions.size();
  host.whileAsking = [&] {
    ASSERT_TRUE(::DeleteFileA((profile + "\\user.js").c_str()));
    ASSERT_TRUE(::CreateHardLinkA((profile + "\\user.js").c_str(),
                                  documents.File("notes.txt").c_str(), nullptr));
  };
  host.answers = {kYes};
  engine->CheckSettings();
  host.whileAsking = nullptr;
  ASSERT_EQ(host.questions.size(), asked + 1);
  EXPECT_EQ(ReadFileBytes(documents.File("notes.txt"), 1 << 20).bytes, hijacked);
  EXPECT_EQ(IdentityOf(profile + "\\user.js"), IdentityOf(documents.File("notes.txt")))
      << "the link was written over";
  EXPECT_EQ(host.log.back(), std::string(" - New Firefox profile setting detected - action: "
                                         "remove") +
                                 kFailedSuffix +
                                 ErrorWords(static_cast<std::int32_t>(kFileSwapped)) + ")" +
                                 kFileSwappedNote);
  EXPECT_TRUE(host.successes.size() == 1u) << "a failed undo was shown as done";

  // Read again, the line in what stands there now is asked about again; YES writes the
  // profile's user.js anew and leaves the user's other file as it is.
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.questions.size(), asked + 2);
  EXPECT_EQ(Read("user.js"), kUserOwn);
  EXPECT_EQ(ReadFileBytes(documents.File("notes.txt"), 1 << 20).bytes, hijacked);
}

}  // namespace
}  // namespace quillfence::test
