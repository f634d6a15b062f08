// BHOs of both registry views: each view's registrations are listed, asked about,
// removed and stored on their own, with the class information of their own view.
#include <gtest/gtest.h>

#include "engine/record_names.h"
#include "support/place_rows.h"
#include "places/watched_places.h"
#include "engine_fixture.h"
#include "win/text.h"

namespace quillfence::test {
namespace {

using namespace std::string_literals;

constexpr char kA[] = "{AAAAAAAA-0000-0000-0000-000000000001}";
constexpr char kB[] = "{BBBBBBBB-0000-0000-0000-000000000002}";
constexpr char kC[] = "{CCCCCCCC-0000-0000-0000-000000000003}";
constexpr char kD[] = "{DDDDDDDD-0000-0000-0000-000000000004}";

constexpr RegistryView k64 = RegistryView::k64Bit;
constexpr RegistryView k32 = RegistryView::k32Bit;

REGSAM Access(RegistryView view) {
  return view == k32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
}

class RegistryViewsTest : public EngineTest {
 protected:
  void AddBhoIn(RegistryView view, const std::string& clsid) {
    CreateKey(HKEY_LOCAL_MACHINE, BhoPath(clsid), Access(view));
  }
  bool BhoExistsIn(RegistryView view, const std::string& clsid) {
    return KeyExists(HKEY_LOCAL_MACHINE, BhoPath(clsid), Access(view));
  }
  void SetClass(RegistryView view, const std::string& clsid, const std::string& progId,
                const std::string& file) {
    const std::string key = "SOFTWARE\\Classes\\CLSID\\" + clsid;
    SetRawValue(HKEY_LOCAL_MACHINE, key + "\\ProgID", "", REG_SZ, progId + '\0', Access(view));
    SetRawValue(HKEY_LOCAL_MACHINE, key + "\\InProcServer32", "", REG_SZ, file + '\0',
                Access(view));
  }
  // A fresh engine as at the next start of the guard.
  void Restart() {
    host = ScriptedHost();
    engine = std::make_unique<Engine>(host, cipher, build::kDatabasePassword, folder.path(),
                                      WatchedPlaces());
  }
};

TEST_F(RegistryViewsTest, ABhoInEachViewIsAskedAboutInItsViewAndStoredThere) {
  AddBhoIn(k64, kA);
  AddBhoIn(k32, kB);
  SetClass(k32, kB, "Toolbar.Helper", "C:\\Program Files (x86)\\tb\\helper.dll");
  host.answers = {kNo, kNo};
  engine->CheckSettings();

  ASSERT_EQ(host.bhoQuestions.size(), 2u);
  EXPECT_EQ(host.bhoQuestions[0].clsid, kA);
  EXPECT_EQ(host.bhoQuestions[0].view, k64);
  EXPECT_EQ(host.bhoQuestions[0].progId, "n/a");
  EXPECT_EQ(host.bhoQuestions[1].clsid, kB);
  EXPECT_EQ(host.bhoQuestions[1].view, k32);
  EXPECT_EQ(host.bhoQuestions[1].progId, "Toolbar.Helper");
  EXPECT_EQ(host.bhoQuestions[1].location, "C:\\Program Files (x86)\\tb\\helper.dll");
  EXPECT_EQ(host.log, (std::vector<std::string>{" - New BHO detected (64-bit) - action: keep",
                                                " - New BHO detected (32-bit) - action: keep"}));
  EXPECT_EQ(AcceptedBhos(*engine, RegistryView::k64Bit), std::vector<std::string>{kA});
  EXPECT_EQ(AcceptedBhos(*engine, RegistryView::k32Bit), std::vector<std::string>{kB});
  StoredRecord record = engine->ReadStoredRecord();
  EXPECT_EQ(StoredBhos(record), std::vector<std::string>{kA});
  ASSERT_TRUE(StoredBhos32(record).has_value());
  EXPECT_EQ(*StoredBhos32(record), std::vector<std::string>{kB});
  // Accepted in both: silent from now on.
  engine->CheckSettings();
  EXPECT_EQ(host.bhoQuestions.size(), 2u);
}

// The same CLSID in both views is two registrations, each with its own class information;
// YES removes the one asked about and leaves the other view alone.
TEST_F(RegistryViewsTest, SameClsidInBothViewsIsTwoRegistrations) {
  struct Case {
    bool answer64;
    bool answer32;  // asked at the next check when the 64-bit one was removed
    bool left64;
    bool left32;
  } cases[] = {
      /* 0 */ {kNo, kYes, true, false},
      /* 1 */ {kYes, kNo, false, true},
      /* 2 */ {kYes, kYes, false, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    const std::string clsid = i == 0 ? kC : i == 1 ? kD : kA;
    for (RegistryView view : {k64, k32}) {
      AddBhoIn(view, clsid);
      SetClass(view, clsid, std::string("Helper.") + ViewName(view),
               std::string("C:\\") + ViewName(view) + "\\helper.dll");
    }
    host = ScriptedHost();
    host.answers = {cases[i].answer64, cases[i].answer32};
    engine->CheckSettings();
    // After a removal the other registration waits for the next check.
    if (cases[i].answer64 == kYes) engine->CheckSettings();

    ASSERT_EQ(host.bhoQuestions.size(), 2u);
    for (size_t q = 0; q < 2; ++q) {
      const BhoQuestion& question = host.bhoQuestions[q];
      RegistryView view = q == 0 ? k64 : k32;
      EXPECT_EQ(question.clsid, clsid);
      EXPECT_EQ(question.view, view);
      EXPECT_EQ(question.progId, std::string("Helper.") + ViewName(view));
      EXPECT_EQ(question.location, std::string("C:\\") + ViewName(view) + "\\helper.dll");
    }
    EXPECT_EQ(BhoExistsIn(k64, clsid), cases[i].left64);
    EXPECT_EQ(BhoExistsIn(k32, clsid), cases[i].left32);
    // The class registrations stay where they are.
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\Classes\\CLSID\\" + clsid + "\\ProgID",
                          KEY_WOW64_32KEY));
    ASSERT_EQ(host.log.size(), 2u);
    EXPECT_EQ(host.log[0], BhoLogMessage(cases[i].answer64 ? kLogBhoRemoved : kLogBhoKept, k64));
    EXPECT_EQ(host.log[1], BhoLogMessage(cases[i].answer32 ? kLogBhoRemoved : kLogBhoKept, k32));
  }
}

TEST_F(RegistryViewsTest, FirstRunTakesBothViewsAsTheBaseline) {
  AddBhoIn(k64, kA);
  AddBhoIn(k32, kB);
  AddBhoIn(k32, kC);
  engine->StartupCheck();
  EXPECT_TRUE(host.bhoQuestions.empty());
  EXPECT_EQ(AcceptedBhos(*engine, RegistryView::k64Bit), std::vector<std::string>{kA});
  EXPECT_EQ(AcceptedBhos(*engine, RegistryView::k32Bit), (std::vector<std::string>{kB, kC}));
  StoredRecord record = engine->ReadStoredRecord();
  ASSERT_TRUE(StoredBhos32(record).has_value());
  EXPECT_EQ(*StoredBhos32(record), (std::vector<std::string>{kB, kC}));

  // A 32-bit BHO installed while the guard was not running is asked about at the start.
  AddBhoIn(k32, kD);
  Restart();
  host.answers = {kYes};
  engine->StartupCheck();
  ASSERT_EQ(host.bhoQuestions.size(), 1u);
  EXPECT_EQ(host.bhoQuestions[0].clsid, kD);
  EXPECT_EQ(host.bhoQuestions[0].view, k32);
  EXPECT_FALSE(BhoExistsIn(k32, kD));
}

// A record written before the 32-bit view was watched: its 64-bit list is compared as
// always; the 32-bit BHOs present are taken as accepted without a question, once.
TEST_F(RegistryViewsTest, RecordWithoutThe32BitListTakesThePresentOnesOnce) {
  SetUsualPages();
  AddBhoIn(k64, kA);
  // What the earlier build stored: the saved flag, the pages, the count and entries of
  // the one list it knew, nothing else.
  engine->StartupCheck();
  HKEY settings = nullptr;
  ASSERT_EQ(
      ::RegOpenKeyExW(HKEY_CURRENT_USER, Widen(kSettingsKey).c_str(), 0, KEY_SET_VALUE, &settings),
      0);
  // The name is stored through the fixed table, whatever the code page.
  ASSERT_EQ(::RegDeleteValueW(settings, Widen(CipherToStored(kSavedBho32CountValue)).c_str()), 0);
  ::RegCloseKey(settings);
  ASSERT_FALSE(StoredBhos32(engine->ReadStoredRecord()).has_value());

  AddBhoIn(k32, kB);
  AddBhoIn(k32, kC);
  AddBhoIn(k64, kD);  // new since that record: asked about as before
  Restart();
  host.answers = {kNo};
  engine->StartupCheck();
  ASSERT_EQ(host.bhoQuestions.size(), 1u);
  EXPECT_EQ(host.bhoQuestions[0].clsid, kD);
  EXPECT_EQ(host.log, (std::vector<std::string>{FirstViewBaselineMessage(2),
                                                " - New BHO detected (64-bit) - action: keep"}));
  StoredRecord record = engine->ReadStoredRecord();
  EXPECT_EQ(StoredBhos(record), (std::vector<std::string>{kA, kD}));
  ASSERT_TRUE(StoredBhos32(record).has_value());
  EXPECT_EQ(*StoredBhos32(record), (std::vector<std::string>{kB, kC}));

  // Later starts compare both lists and say nothing more about the first one.
  AddBhoIn(k32, kD);
  Restart();
  host.answers = {kNo};
  engine->StartupCheck();
  ASSERT_EQ(host.bhoQuestions.size(), 1u);
  EXPECT_EQ(host.bhoQuestions[0].view, k32);
  EXPECT_EQ(host.log, std::vector<std::string>{" - New BHO detected (32-bit) - action: keep"});
}

// With no 32-bit BHO at all the stored list is empty, not missing: the next start does
// not take a baseline again.
TEST_F(RegistryViewsTest, EmptyThirtyTwoBitListIsStoredAsEmpty) {
  engine->StartupCheck();
  std::string bytes;
  DWORD type = 0;
  ASSERT_TRUE(GetRawValue(HKEY_CURRENT_USER, kSettingsKey, kSavedBho32CountValue, &type, &bytes));
  EXPECT_EQ(bytes, "0\0"s);
  AddBhoIn(k32, kB);
  Restart();
  host.answers = {kNo};
  engine->StartupCheck();
  EXPECT_EQ(host.bhoQuestions.size(), 1u);
  EXPECT_EQ(host.log, std::vector<std::string>{" - New BHO detected (32-bit) - action: keep"});
}

}  // namespace
}  // namespace quillfence::test
