// Lookups by cipher text against what the guard found when it deciphered every entry at
// load: for every value, the entries whose deciphered Value, read as UTF-8 or else as
// Windows-1252, equals it. Real CryptoAPI, real files read by the guard's INI reader.
#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "build_settings.h"
#include "cipher/clsCryptAPI2.h"
#include "database_files.h"
#include "engine/spyware_databases.h"
#include "engine/stored_count.h"
#include "settings/ini_file.h"
#include "support/sandbox.h"
#include "support/trace.h"
#include "win/text.h"

namespace quillfence::test {
namespace {

// One section: plain bytes enciphered into the file, or (raw) written as they stand;
// a missing value or name leaves its key out.
struct Section {
  std::optional<std::string> value;
  std::optional<std::string> name = "Name";
  bool raw = false;
};

class SpywareDatabasesTest : public ::testing::Test {
 protected:
  SpywareDatabasesTest() { cipher.SessionStart(); }

  std::string Encipher(const std::string& plain) {
    return cipher.EncryptString(plain, build::kDatabasePassword);
  }

  // Writes the sections into every database file, under the given ListNumber.
  void Write(const std::string& listNumber, const std::vector<Section>& sections) {
    std::string content = "[Header]\r\nDate=d\r\nListNumber=" + listNumber + "\r\n";
    for (std::size_t i = 0; i < sections.size(); ++i) {
      content += "[" + std::to_string(i) + "]\r\n";
      const Section& section = sections[i];
      if (section.value) {
        std::string stored = section.raw ? *section.value : Encipher(*section.value);
        ASSERT_TRUE(IniSafe(stored)) << "pick another test text than " << *section.value;
        content += "Value=" + IniValue(stored) + "\r\n";
      }
      if (section.name) {
        std::string stored = Encipher(*section.name);
        ASSERT_TRUE(IniSafe(stored)) << "pick another name than " << *section.name;
        content += "Name=" + IniValue(stored) + "\r\n";
      }
    }
    for (DatabaseKind kind : kDatabaseOrder) folder.Write(DatabaseFileName(kind), content);
  }

  // Every entry as the guard deciphered them all at load, from the file as it is.
  std::vector<std::string> DecipheredEntries(const SpywareDatabases& databases, DatabaseKind kind) {
    IniFile file = IniFile::Load(databases.Path(kind));
    auto count = static_cast<std::size_t>(ParseStoredCount(file.Get("Header", "ListNumber", "0")));
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < count; ++i) entries.push_back(DecipheredEntry(cipher, file, i));
    return entries;
  }

  // Every database's lookups of the probes and of every entry's own value equal the
  // indexes of the deciphered entries equal to them.
  void ExpectLookupsAsDeciphered(const std::vector<std::string>& probes,
                                 Where where = Where::current()) {
    CallerTrace trace(where);
    SpywareDatabases databases(cipher, build::kDatabasePassword, folder.path());
    databases.Load();
    for (DatabaseKind kind : kDatabaseOrder) {
      SCOPED_TRACE(DatabaseFileName(kind));
      const std::vector<std::string> entries = DecipheredEntries(databases, kind);
      ASSERT_EQ(databases.EntryCount(kind), entries.size());
      std::vector<std::string> values = probes;
      values.insert(values.end(), entries.begin(), entries.end());
      for (const std::string& value : values) {
        std::vector<std::size_t> expected;
        for (std::size_t i = 0; i < entries.size(); ++i) {
          if (entries[i] == value) expected.push_back(i);
        }
        EXPECT_EQ(databases.Find(kind, value), expected) << "value " << Hex(value);
      }
    }
  }

  static std::string Hex(const std::string& bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char byte : bytes) {
      text += kDigits[byte >> 4];
      text += kDigits[byte & 15];
      text += ' ';
    }
    return text;
  }

  clsCryptAPI2 cipher;
  TempDir folder;
};

// U+00E9 (é) as UTF-8 and as Windows-1252; U+00C3 U+00A9 (Ã©), whose Windows-1252 bytes
// are the UTF-8 of é; a text with no Windows-1252 form.
const std::string kCafeUtf8 = "http://caf\xC3\xA9.example/";
const std::string kCafe1252 = "http://caf\xE9.example/";
const std::string kJapanese = "http://\xE6\x97\xA5\xE6\x9C\xAC.example/";
const std::string kMojibake = "\xC3\x83\xC2\xA9";

TEST_F(SpywareDatabasesTest, LookupsFindWhatDecipheringEveryEntryFound) {
  const std::string na = Utf8OrWindows1252(cipher.DecryptString("n/a", build::kDatabasePassword));
  const std::vector<std::string> probes = {
      "http://a.example/", "http://A.example/", "http://a.example", kCafeUtf8, kCafe1252, kJapanese,
      "\xC3\xA9", kMojibake, "\xC2\x81", "\xE2\x82\xAC", "", na, std::string(300, 'a'),
      // A lone surrogate, as a registry value may hold one.
      "\xED\xA0\x80"};
  struct Case {
    const char* listNumber;
    std::vector<Section> sections;
  } cases[] = {
      /* 0: ASCII, one value listed twice with another between */
      {"3", {{"http://a.example/"}, {"http://b.example/"}, {"http://a.example/"}}},
      /* 1: one text stored as UTF-8 by the tool and as Windows-1252 by an earlier one */
      {"3", {{kCafeUtf8}, {kCafe1252}, {kCafeUtf8}}},
      /* 2: a text that has no Windows-1252 form */
      {"2", {{kJapanese}, {"http://a.example/"}}},
      /* 3: bytes that are UTF-8 read as UTF-8 (é), not as the Windows-1252 Ã© */
      {"3", {{"\xC3\xA9"}, {"\xE9"}, {kMojibake}}},
      /* 4: Windows-1252 bytes of the upper half: the euro sign, an unassigned byte */
      {"3", {{"\x80"}, {"\x81"}, {"\xE2\x82\xAC"}}},
      /* 5: no Value, the stored text n/a, an empty Value, sections beyond the file */
      {"6", {{std::nullopt}, {"n/a", "Name", true}, {""}, {"http://a.example/"}}},
      /* 6: a lone surrogate's bytes, which read as themselves */
      {"1", {{"\xED\xA0\x80"}}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    Write(cases[i].listNumber, cases[i].sections);
    ExpectLookupsAsDeciphered(probes);
  }
}

// Many short entries from a few bytes that form UTF-8 and Windows-1252 texts of the same
// characters, so that forms of one value collide often.
TEST_F(SpywareDatabasesTest, LookupsFindWhatDecipheringEveryEntryFoundForMixedBytes) {
  const char kBytes[] = {'a', '\xC3', '\xA9', '\xE9', '\x81', '\x80', '\xE2', '\x82', '\xAC'};
  std::mt19937 random(20260113);
  std::vector<Section> sections;
  std::vector<std::string> probes;
  while (sections.size() < 150) {
    std::string plain;
    for (std::size_t n = random() % 5; n > 0; --n) plain += kBytes[random() % std::size(kBytes)];
    probes.push_back(Utf8OrWindows1252(plain));
    if (!IniSafe(Encipher(plain))) continue;
    Section section{plain};
    if (random() % 7 == 0) section.value.reset();
    sections.push_back(section);
  }
  Write(std::to_string(sections.size() + 3), sections);
  ExpectLookupsAsDeciphered(probes);
}

TEST_F(SpywareDatabasesTest, NamesAreDecipheredFromTheFileWhenAsked) {
  Write("3", {{"http://a.example/", "Alpha"}, {"http://b.example/", std::nullopt}});
  SpywareDatabases databases(cipher, build::kDatabasePassword, folder.path());
  databases.Load();
  for (DatabaseKind kind : kDatabaseOrder) {
    SCOPED_TRACE(DatabaseFileName(kind));
    EXPECT_EQ(databases.date(kind), "d");
    EXPECT_EQ(databases.Name(kind, 0), "Alpha");
    // A missing name, and one past the sections, read as the deciphered "n/a".
    const std::string na = Utf8OrWindows1252(cipher.DecryptString("n/a", build::kDatabasePassword));
    EXPECT_EQ(databases.Name(kind, 1), na);
    EXPECT_EQ(databases.Name(kind, 2), na);
  }
  // Read when asked: a name changed in the file since the load is the new one.
  Write("1", {{"http://a.example/", "Beta"}});
  EXPECT_EQ(databases.Name(DatabaseKind::kHome, 0), "Beta");
}

}  // namespace
}  // namespace quillfence::test
