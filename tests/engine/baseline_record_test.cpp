#include <gtest/gtest.h>

#include "engine/names.h"
#include "support/place_rows.h"
#include "engine/record_names.h"
#include "engine_fixture.h"
#include "settings/modRegistry.h"
#include "support/registry_values.h"

namespace quillfence::test {
namespace {

using BaselineRecordTest = EngineTest;

std::string RawText(const std::string& name) {
  return ReadSz(HKEY_CURRENT_USER, kSettingsKey, name);
}

// Each record value name must have its listed length, hold only bytes below 32 or above 127, and
// differ from the others.
TEST_F(BaselineRecordTest, NamesAreDistinctControlAndHighCharacters) {
  const char* names[] = {kBaselineSavedValue, kSavedSearchPageValue, kSavedDefaultPageValue,
                         kSavedStartPageValue, kSavedBhoCountValue};
  const size_t lengths[] = {19, 16, 16, 15, 13};
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE("name " + std::to_string(i));
    EXPECT_EQ(std::string(names[i]).size(), lengths[i]);
    for (unsigned char c : std::string(names[i])) {
      EXPECT_TRUE(c < 32 || c > 127) << "has " << int(c);
    }
    // Each name is compared only with the names before it, so every pair is checked once.
    for (size_t j = 0; j < i; ++j) EXPECT_STRNE(names[i], names[j]);
  }
}

TEST_F(BaselineRecordTest, SaveStoresEncipheredTextsAndReadsThemBack) {
  SetPageBaseline(*engine, Page::kSearch, "http://search.example/");
  SetPageBaseline(*engine, Page::kDefault, "<none>");
  // The trailing non-ASCII bytes check that such bytes survive enciphering and deciphering.
  SetPageBaseline(*engine, Page::kStart, "http://home.example/\xc3\xa9");
  SetAcceptedBhos(*engine, RegistryView::k64Bit, {"{AAAA}", "{BBBB}"});
  engine->SaveBaseline();

  DWORD type = 0;
  std::string flag;
  ASSERT_TRUE(GetRawValue(HKEY_CURRENT_USER, kSettingsKey, kBaselineSavedValue, &type, &flag));
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  EXPECT_EQ(flag, std::string("\xff\xff", 2));
  EXPECT_EQ(RawText(kSavedBhoCountValue), "2");
  std::string stored = RawText(kSavedSearchPageValue);
  // The enciphered text keeps the plain text's length but differs from it.
  EXPECT_EQ(stored.size(), std::string("http://search.example/").size());
  EXPECT_NE(stored, "http://search.example/");
  // Value "1" is the second item, since items are indexed from 0, and it deciphers with the
  // database password.
  EXPECT_EQ(cipher.DecryptString(RawText("1"), build::kDatabasePassword), "{BBBB}");

  StoredRecord record = engine->ReadStoredRecord();
  EXPECT_TRUE(record.saved);
  EXPECT_EQ(StoredPage(record, Page::kSearch), "http://search.example/");
  EXPECT_EQ(StoredPage(record, Page::kDefault), "<none>");
  EXPECT_EQ(StoredPage(record, Page::kStart), "http://home.example/\xc3\xa9");
  EXPECT_EQ(StoredBhos(record), (std::vector<std::string>{"{AAAA}", "{BBBB}"}));
}

TEST_F(BaselineRecordTest, NoRecordReadsAsFirstRun) {
  StoredRecord record = engine->ReadStoredRecord();
  EXPECT_FALSE(record.saved);
  EXPECT_TRUE(StoredBhos(record).empty());
  // A missing stored page reads "<none>" and is deciphered like any stored text.
  ASSERT_TRUE(StoredPage(record, Page::kSearch).has_value());
  EXPECT_EQ(*StoredPage(record, Page::kSearch), Decipher("<none>"));
}

// Saving {9} after three items rewrites the count to "1" but leaves value "2" in place. Because
// reading stops at the count, only {9} comes back.
TEST_F(BaselineRecordTest, ShorterListLeavesHigherValuesUnread) {
  SetAcceptedBhos(*engine, RegistryView::k64Bit, {"{1}", "{2}", "{3}"});
  engine->SaveBaseline();
  SetAcceptedBhos(*engine, RegistryView::k64Bit, {"{9}"});
  engine->SaveBaseline();
  EXPECT_EQ(RawText(kSavedBhoCountValue), "1");
  EXPECT_NE(RawText("2"), "(missing)");
  EXPECT_EQ(StoredBhos(engine->ReadStoredRecord()), std::vector<std::string>{"{9}"});

  SetAcceptedBhos(*engine, RegistryView::k64Bit, {});
  engine->SaveBaseline();
  EXPECT_EQ(RawText(kSavedBhoCountValue), "0");
  EXPECT_TRUE(StoredBhos(engine->ReadStoredRecord()).empty());
}

// An empty baseline is stored as empty text and read back as no value, so that page is not
// compared.
TEST_F(BaselineRecordTest, EmptyBaselineIsStoredEmptyAndNotCompared) {
  SetPageBaseline(*engine, Page::kStart, "");
  engine->SaveBaseline();
  EXPECT_EQ(RawText(kSavedStartPageValue), "");
  EXPECT_FALSE(StoredPage(engine->ReadStoredRecord(), Page::kStart).has_value());
}

TEST_F(BaselineRecordTest, StoredEntriesThatAreEmptyOrMissing) {
  SetAcceptedBhos(*engine, RegistryView::k64Bit, {"{1}", "{2}", "{3}"});
  engine->SaveBaseline();
  ASSERT_EQ(WriteSetting("HKCU", kSettingsKey, "1", "S", std::string()), 0);
  HKEY key;
  // KEY_SET_VALUE is the access RegDeleteValueA needs.
  ASSERT_EQ(::RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_SET_VALUE, &key), 0);
  ::RegDeleteValueA(key, "2");
  ::RegCloseKey(key);
  // The empty entry is skipped; the missing one reads "<none>" and is deciphered.
  EXPECT_EQ(StoredBhos(engine->ReadStoredRecord()),
            (std::vector<std::string>{"{1}", Decipher("<none>")}));
}

}  // namespace
}  // namespace quillfence::test
