/*
 * Checks that LoadDatabases reads each enciphered file made by WriteDatabase into the list of its
 * own kind, reports header dates to the host, and keeps entry i tied to section i. Each test
 * writes files into the fixture folder, loads, then rebuilds every list from lookups of the
 * expected values and compares the result.
 */
#include <gtest/gtest.h>

#include "database_files.h"
#include "engine_fixture.h"

namespace quillfence::test {
namespace {

using DatabasesTest = EngineTest;

// The entries, from lookups of the values the test expects.
std::vector<std::string> Entries(const Engine& engine, DatabaseKind kind,
                                 const std::vector<std::string>& values) {
  // Places that no value finds read "(not found)", so a wrong or shifted entry shows in the
  // compared list.
  return FoundEntries(engine.databases(), kind, values);
}

TEST_F(DatabasesTest, LoadsEachFileIntoItsListAndShowsDatesInOrder) {
  WriteDatabase(cipher, folder, "homepage.ini", "2026-01-02", "2",
                {{"http://a.example/", "Alpha"}, {"http://b.example/", "Beta"}});
  WriteDatabase(cipher, folder, "bholist.ini", "bho date", "1", {{"{1234}", "Gamma"}});
  WriteDatabase(cipher, folder, "defaultpage.ini", "<none>", "1", {{"http://c.example/", "C"}});
  // ListNumber 0 with no sections must give an empty list rather than a failed load.
  WriteDatabase(cipher, folder, "searchpage.ini", "", "0", {});
  engine->LoadDatabases();

  using Date = std::pair<DatabaseKind, std::string>;
  EXPECT_EQ(host.dates, (std::vector<Date>{{DatabaseKind::kHome, "2026-01-02"},
                                           {DatabaseKind::kBho, "bho date"}}));
  const std::vector<std::string> values = {"http://a.example/", "http://b.example/", "{1234}",
                                           "http://c.example/"};
  EXPECT_EQ(Entries(*engine, DatabaseKind::kHome, values),
            (std::vector<std::string>{"http://a.example/", "http://b.example/"}));
  EXPECT_EQ(Entries(*engine, DatabaseKind::kBho, values), std::vector<std::string>{"{1234}"});
  EXPECT_EQ(Entries(*engine, DatabaseKind::kDefault, values),
            std::vector<std::string>{"http://c.example/"});
  EXPECT_EQ(engine->databases().EntryCount(DatabaseKind::kSearch), 0u);
}

TEST_F(DatabasesTest, MissingFilesGiveNoDateAndNoEntries) {
  engine->LoadDatabases();
  EXPECT_TRUE(host.dates.empty());
  for (DatabaseKind kind :
       {DatabaseKind::kDefault, DatabaseKind::kSearch, DatabaseKind::kHome, DatabaseKind::kBho}) {
    EXPECT_EQ(engine->databases().EntryCount(kind), 0u) << static_cast<int>(kind);
  }
}

TEST_F(DatabasesTest, EntryIStaysSectionI) {
  // A section without Value is deciphered from the text "n/a", so this is what such places read;
  // it is also looked up below.
  const std::string na = Decipher("n/a");
  struct Case {
    const char* listNumber;
    std::vector<DatabaseEntry> sections;
    std::vector<std::string> expected;
  } cases[] = {
      /* 0: more entries than sections */
      {"3", {{"http://a/", "A"}}, {"http://a/", na, na}},
      /* 1: fewer entries than sections */
      {"1", {{"http://a/", "A"}, {"http://b/", "B"}}, {"http://a/"}},
      /* 2: a section without Value keeps its place */
      {"3", {{"http://a/", "A"}, {"", "B"}, {"http://c/", "C"}}, {"http://a/", na, "http://c/"}},
      /* 3: no ListNumber */
      {"", {{"http://a/", "A"}}, {}},
  };
  // ListNumber alone sets the entry count: one section under "3" gives three entries, and two
  // sections under "1" give one.
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    // Each case overwrites the same file and reloads, so no case sees entries left from an earlier
    // one.
    WriteDatabase(cipher, folder, "searchpage.ini", "d", cases[i].listNumber, cases[i].sections);
    engine->LoadDatabases();
    EXPECT_EQ(Entries(*engine, DatabaseKind::kSearch, {"http://a/", "http://b/", "http://c/", na}),
              cases[i].expected);
  }
}

}  // namespace
}  // namespace quillfence::test
