// The counts that the stored record and the database files carry are texts anyone can
// write. One table holds every count text we have met, with the number of entries each
// gives, read through the record (trusted up to kMaxStoredBhos) and through a database
// file (trusted up to kMaxStoredEntries).
#include <gtest/gtest.h>

#include "database_files.h"
#include "support/place_rows.h"
#include "engine/record_names.h"
#include "engine_fixture.h"
#include "settings/modRegistry.h"
#include "win/text.h"

namespace quillfence::test {
namespace {

using StoredCountTest = EngineTest;

// Counts above this are checked on the parser alone: reading that many missing entries
// through the registry or the INI functions only costs time.
constexpr std::int32_t kReadThroughUpTo = 1000;

TEST_F(StoredCountTest, EveryCountTextGivesItsNumberOfEntries) {
  using namespace std::string_literals;
  struct Case {
    std::string text;
    std::int32_t record;    // entries read from the stored record
    std::int32_t database;  // entries read from a database file
  } cases[] = {
      /* 0 */ {"0", 0, 0},
      /* 1 */ {"2", 2, 2},
      /* 2 */ {"3", 3, 3},  // one more than stored: the missing entry still counts
      /* 3 */ {" 2 ", 2, 2},
      /* 4 */ {" 12 ", 12, 12},
      /* 5 */ {"+4", 4, 4},
      /* 6 */ {"+2", 2, 2},
      /* 7 */ {"00000000000000000003", 3, 3},
      /* 8 */ {"", 0, 0},
      /* 9 */ {"abc", 0, 0},
      /* 10 */ {"12abc", 0, 0},
      /* 11 */ {"1e3", 0, 0},
      /* 12 */ {"1.5", 0, 0},
      /* 13 */ {"0x10", 0, 0},
      /* 14 */ {"0x20", 0, 0},
      /* 15 */ {"-1", 0, 0},
      /* 16 */ {"-3", 0, 0},
      /* 17 */ {"-5", 0, 0},
      /* 18 */ {"-2147483648", 0, 0},
      /* 19 */ {"\xD9\xA3", 0, 0},  // an Arabic-Indic three
      /* 20 */ {"10000", 10000, 10000},
      /* 21 */ {"10001", 0, 10001},
      /* 22 */ {"100000", 0, 100000},
      /* 23 */ {"100001", 0, 0},
      /* 24 */ {"2147483647", 0, 0},
      /* 25 */ {"2147483648", 0, 0},
      /* 26 */ {"4294967296", 0, 0},
      /* 27 */ {"99999999999", 0, 0},
      /* 28 */ {"99999999999999999999", 0, 0},
      /* 29 */ {std::string(65536, '9'), 0, 0},
  };
  const std::vector<std::string> stored = {"{1}", "{2}"};
  const std::vector<DatabaseEntry> sections = {{"http://a/", "A"}, {"http://b/", "B"}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE("case " + std::to_string(i) + " (" + c.text.substr(0, 24) + ")");
    EXPECT_EQ(ParseStoredCount(c.text, kMaxStoredBhos), c.record);
    EXPECT_EQ(ParseStoredCount(c.text), c.database);

    if (c.record <= kReadThroughUpTo) {
      SetAcceptedBhos(*engine, RegistryView::k64Bit, stored);
      engine->SaveBaseline();
      ASSERT_EQ(
          WriteSetting("HKCU", kSettingsKey, CipherToStored(kSavedBhoCountValue), "S", c.text), 0);
      std::vector<std::string> bhos = StoredBhos(engine->ReadStoredRecord());
      EXPECT_EQ(bhos.size(), static_cast<size_t>(c.record));
      // Entries past those stored read as the deciphered "<none>".
      for (size_t e = 0; e < bhos.size(); ++e) {
        EXPECT_EQ(bhos[e], e < stored.size() ? stored[e] : Decipher(kNone)) << "entry " << e;
      }
    }
    if (c.database <= kReadThroughUpTo) {
      WriteDatabase(cipher, folder, "bholist.ini", "d", c.text, sections);
      engine->LoadDatabases();
      const std::string na = Decipher(kNotAvailable);
      const std::vector<std::string> entries = FoundEntries(
          engine->databases(), DatabaseKind::kBho, {sections[0].value, sections[1].value, na});
      EXPECT_EQ(entries.size(), static_cast<size_t>(c.database));
      // A count with blanks around it is outside the form qfdb writes, so the file is read
      // by the platform, which on a multi-byte code page cannot carry cipher bytes: only
      // the count is compared there.
      const bool plain = c.text.find_first_of(" \t") == std::string::npos;
      if (!plain && ::GetACP() != 1252) continue;
      for (size_t e = 0; e < entries.size(); ++e) {
        EXPECT_EQ(entries[e], e < sections.size() ? sections[e].value : na) << "entry " << e;
      }
    }
  }
  // A folder where the file should be is no database either.
  ASSERT_TRUE(::CreateDirectoryA(folder.File("homepage.ini").c_str(), nullptr));
  engine->LoadDatabases();
  EXPECT_EQ(engine->databases().EntryCount(DatabaseKind::kHome), 0u);
  ::RemoveDirectoryA(folder.File("homepage.ini").c_str());
}

}  // namespace
}  // namespace quillfence::test
