// Pages in every script, the stored record and the databases, exactly, whatever the code
// page of the run.
#include <gtest/gtest.h>

#include "database_files.h"
#include "support/place_rows.h"
#include "engine/names.h"
#include "engine/record_names.h"
#include "engine_fixture.h"
#include "settings/modRegistry.h"
#include "win/text.h"

namespace quillfence::test {
namespace {

using namespace std::string_literals;

struct Script {
  const char* name;
  std::wstring before;  // accepted with NO
  std::wstring after;   // a later change, undone with YES
};

const Script kScripts[] = {
    {"Latin-1", L"http://caf\x00E9.example/\x00E0", L"http://caf\x00E8.example/\x00FF"},
    {"Cyrillic", L"http://\x043F\x0440\x0438\x043C\x0435\x0440.\x0440\x0444/",
     L"http://\x043F\x0440\x0438\x043C\x0435\x0440.\x0440\x0443/"},
    {"Japanese", L"http://\x4F8B\x3048.\x30C6\x30B9\x30C8/",
     L"http://\x4F8B\x3048.\x30C6\x30B9\x30C9/"},
    {"emoji", L"http://smile.example/\xD83D\xDE00", L"http://smile.example/\xD83D\xDE01"},
};

class ExactTextTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    SetUsualPages();
    engine->TakeCurrentBaselines();
  }
  void SetStart(const std::wstring& text) {
    SetTextValue(HKEY_CURRENT_USER, kIeMainKey, PageInfo(Page::kStart).valueName, text);
  }
  std::optional<std::wstring> GetStart() {
    return GetTextValue(HKEY_CURRENT_USER, kIeMainKey, PageInfo(Page::kStart).valueName);
  }
};

TEST_F(ExactTextTest, PagesInEveryScriptAreShownAcceptedAndRestoredExactly) {
  for (const Script& script : kScripts) {
    SCOPED_TRACE(script.name);
    host = ScriptedHost();
    const std::string old = PageBaseline(*engine, Page::kStart);
    SetStart(script.before);
    host.answers = {kNo};
    engine->CheckSettings();
    ASSERT_EQ(host.pageQuestions.size(), 1u);
    EXPECT_EQ(host.pageQuestions[0].oldValue, old);
    EXPECT_EQ(host.pageQuestions[0].newValue, Narrow(script.before));
    EXPECT_EQ(PageBaseline(*engine, Page::kStart), Narrow(script.before));
    EXPECT_EQ(StoredPage(engine->ReadStoredRecord(), Page::kStart), Narrow(script.before));

    // A change to another text of the same length in the same script is seen, and YES
    // puts back exactly the UTF-16 text that was accepted.
    ASSERT_EQ(script.after.size(), script.before.size());
    SetStart(script.after);
    host.answers = {kYes};
    engine->CheckSettings();
    ASSERT_EQ(host.pageQuestions.size(), 2u);
    EXPECT_EQ(host.pageQuestions[1].newValue, Narrow(script.after));
    EXPECT_TRUE(GetStart() == script.before);
    ASSERT_EQ(host.successes.size(), 1u);
    EXPECT_EQ(host.successes[0], "Old IE Homepage restored (" + Narrow(script.before) + ")");
    engine->CheckSettings();
    EXPECT_EQ(host.pageQuestions.size(), 2u);
  }
}

TEST_F(ExactTextTest, RecordOfTodaysBuildIsReadWithoutAQuestion) {
  // What the earlier build stored on a Western system: the ANSI registry functions with
  // the cipher bytes, under the same value names.
  SetPage(Page::kStart, "http://home.example/");
  auto old = [&](const char* name, const std::string& plain) {
    SetRawValue(HKEY_CURRENT_USER, kSettingsKey, name, REG_SZ,
                cipher.EncryptString(plain, build::kDatabasePassword) + '\0');
  };
  SetRawValue(HKEY_CURRENT_USER, kSettingsKey, kBaselineSavedValue, REG_BINARY, "\xFF\xFF"s);
  old(kSavedSearchPageValue, "http://search.example/");
  old(kSavedDefaultPageValue, "http://default.example/");
  old(kSavedStartPageValue, "http://home.example/");
  SetRawValue(HKEY_CURRENT_USER, kSettingsKey, kSavedBhoCountValue, REG_SZ, "1\0"s);
  const std::string clsid = "{AAAAAAAA-0000-0000-0000-000000000001}";
  old("0", clsid);
  AddBho(clsid);

  StoredRecord record = engine->ReadStoredRecord();
  EXPECT_EQ(StoredPage(record, Page::kSearch), "http://search.example/");
  EXPECT_EQ(StoredPage(record, Page::kStart), "http://home.example/");
  EXPECT_EQ(StoredBhos(record), std::vector<std::string>{clsid});
  engine->StartupCheck();
  EXPECT_TRUE(host.pageQuestions.empty());
  EXPECT_TRUE(host.bhoQuestions.empty());

  // A Western page of that build was enciphered as Windows-1252 bytes.
  old(kSavedStartPageValue, "http://caf\xE9.example/");
  EXPECT_EQ(StoredPage(engine->ReadStoredRecord(), Page::kStart),
            Narrow(L"http://caf\x00E9.example/"));
}

TEST_F(ExactTextTest, StoredRecordIsTheWesternFormAndSurvivesEveryCipherByte) {
  // The stored characters are the cipher bytes through the fixed table: on a Western
  // system exactly what the ANSI functions have always stored.
  SetPageBaseline(*engine, Page::kSearch, "http://search.example/");
  SetPageBaseline(*engine, Page::kDefault, Narrow(L"http://\x4F8B\x3048.\x30C6\x30B9\x30C8/"));
  SetPageBaseline(*engine, Page::kStart, Narrow(L"http://smile.example/\xD83D\xDE00"));
  // Plain texts whose cipher text holds every byte value: the key stream XOR each byte.
  std::string zeros(256, '\0');
  std::string stream = cipher.EncryptString(zeros, build::kDatabasePassword);
  std::string plain(256, '\0');
  for (int i = 0; i < 256; ++i) plain[i] = static_cast<char>(stream[i] ^ i);
  SetAcceptedBhos(*engine, RegistryView::k64Bit, {"{AAAA}", Narrow(L"{\x00C4\x30C6}")});
  engine->SaveBaseline();
  DWORD type = 0;
  std::string raw;
  ASSERT_TRUE(GetRawValue(HKEY_CURRENT_USER, kSettingsKey, kSavedSearchPageValue, &type, &raw));
  EXPECT_EQ(raw, cipher.EncryptString("http://search.example/", build::kDatabasePassword) + '\0');

  StoredRecord record = engine->ReadStoredRecord();
  EXPECT_EQ(StoredPage(record, Page::kDefault), PageBaseline(*engine, Page::kDefault));
  EXPECT_EQ(StoredPage(record, Page::kStart), PageBaseline(*engine, Page::kStart));
  EXPECT_EQ(StoredBhos(record), AcceptedBhos(*engine, RegistryView::k64Bit));

  // Every cipher byte 0-255 comes back from the registry as it went in.
  WriteSetting("HKCU", kSettingsKey, "all", "S",
               CipherToStored(cipher.EncryptString(plain, build::kDatabasePassword)));
  std::string back = StoredToCipher(ReadText("HKCU", kSettingsKey, "all", ""));
  std::string expected;
  for (int i = 0; i < 256; ++i) expected += static_cast<char>(i);
  EXPECT_EQ(back, expected);
}

TEST_F(ExactTextTest, DatabasesNameListedPagesInEveryScript) {
  std::vector<DatabaseEntry> entries;
  for (const Script& script : kScripts) entries.push_back({Narrow(script.after), script.name});
  // An entry made from Western text by the earlier tool: Windows-1252 bytes.
  entries.push_back({"http://caf\xE9.example/old", "Western"});
  WriteDatabase(cipher, folder, "homepage.ini", "2026-12-13", std::to_string(entries.size()),
                entries);
  engine->LoadDatabases();
  const SpywareDatabases& databases = engine->databases();
  ASSERT_EQ(databases.EntryCount(DatabaseKind::kHome), entries.size());
  for (std::size_t i = 0; i < std::size(kScripts); ++i) {
    EXPECT_EQ(databases.Find(DatabaseKind::kHome, Narrow(kScripts[i].after)),
              std::vector<std::size_t>{i})
        << i;
  }
  EXPECT_EQ(databases.Find(DatabaseKind::kHome, Narrow(L"http://caf\x00E9.example/old")),
            std::vector<std::size_t>{entries.size() - 1});

  for (const Script& script : kScripts) {
    SCOPED_TRACE(script.name);
    host = ScriptedHost();
    SetStart(script.after);
    host.answers = {kYes};
    engine->CheckSettings();
    ASSERT_EQ(host.pageQuestions.size(), 1u);
    EXPECT_EQ(host.pageQuestions[0].spywareLine,
              std::string(kSpywareLinePrefix) + script.name + ".");
  }
}

}  // namespace
}  // namespace quillfence::test
