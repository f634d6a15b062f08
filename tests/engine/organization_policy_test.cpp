// What an organisation sets through its policy keys, through the whole engine: the events
// of every decision as the event log is handed them, a group forced off and back, answers
// given without asking, and values its lists allow asked about in no door. The policies
// are written into the sandboxed registry as Group Policy writes them.
#include <gtest/gtest.h>

#include <windows.h>

#include <set>

#include "engine/policies.h"
#include "engine_fixture.h"
#include "places/page_names.h"
#include "places/shortcut_rows.h"
#include "places/shortcut_source.h"
#include "settings/shell_link.h"
#include "win/unique.h"

namespace quillfence::test {
namespace {

constexpr char kIdA[] = "aaaabbbbccccddddeeeeffffgggghhhh";
constexpr char kIdB[] = "ppppoooonnnnmmmmllllkkkkjjjjiiii";
const std::string kChromeDoor = "SOFTWARE\\Google\\Chrome\\Extensions";
const std::string kEdgeForcelist = "SOFTWARE\\Policies\\Microsoft\\Edge\\ExtensionInstallForcelist";

std::string Sz(const std::string& text) {
  return text + std::string(1, '\0');
}
std::string Dword(DWORD value) {
  return std::string(reinterpret_cast<const char*>(&value), sizeof(value));
}

void SetPolicy(HKEY root, const std::string& name, DWORD value) {
  SetRawValue(root, kPolicyKey, name, REG_DWORD, Dword(value));
}
void SetPolicyList(HKEY root, const std::string& list, const std::vector<std::string>& entries) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SetRawValue(root, std::string(kPolicyKey) + "\\" + list, std::to_string(i + 1), REG_SZ,
                Sz(entries[i]));
  }
}

// Lets everyone read a key and nobody change it, as a standard user meets a key another
// program took over.
class ReadOnlyKey {
 public:
  ReadOnlyKey(HKEY root, const std::string& path) {
    CreateKey(root, path);
    EXPECT_EQ(::RegOpenKeyExA(root, path.c_str(), 0, WRITE_DAC, key_.put()), ERROR_SUCCESS);
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    ::AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);
    alignas(ACL) BYTE buffer[256];
    ACL* acl = reinterpret_cast<ACL*>(buffer);
    ::InitializeAcl(acl, sizeof buffer, ACL_REVISION);
    ::AddAccessAllowedAce(acl, ACL_REVISION, KEY_READ, everyone);
    SetDacl(acl);
    ::FreeSid(everyone);
  }
  ~ReadOnlyKey() { SetDacl(nullptr); }
  ReadOnlyKey(const ReadOnlyKey&) = delete;
  ReadOnlyKey& operator=(const ReadOnlyKey&) = delete;

 private:
  void SetDacl(ACL* acl) {
    SECURITY_DESCRIPTOR sd;
    ::InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
    ::SetSecurityDescriptorDacl(&sd, TRUE, acl, FALSE);
    EXPECT_EQ(::RegSetKeySecurity(key_.get(), DACL_SECURITY_INFORMATION, &sd), ERROR_SUCCESS);
  }
  UniqueHkey key_;
};

GuardEvent Event(EventId id, const std::string& place, const std::string& oldValue,
                 const std::string& newValue, const std::string& answer,
                 const std::string& error = "") {
  GuardEvent event = MakeEvent(id);
  event.place = place;
  event.oldValue = oldValue;
  event.newValue = newValue;
  event.answer = answer;
  event.error = error;
  return event;
}

class OrganizationPolicyTest : public EngineTest {
 protected:
  void Restart() {
    engine.reset();
    engine = std::make_unique<Engine>(host, cipher, build::kDatabasePassword, folder.path(),
                                      WatchedPlaces());
  }
  std::string StartPageName() { return PageRow(Page::kStart).source->Name(); }
  std::vector<GuardEvent> DecisionEvents() {
    std::vector<GuardEvent> events;
    for (const GuardEvent& event : host.events) {
      if (event.id != EventId::kDatabasesLoaded) events.push_back(event);
    }
    return events;
  }
};

// The event of each kind of decision, with its fields in their order: a YES, a NO, an undo
// the registry refuses, a place that cannot be read and can again.
TEST_F(OrganizationPolicyTest, EveryDecisionIsAnEventWithItsFields) {
  SetUsualPages();
  engine->StartupCheck();
  host.events.clear();

  SetPage(Page::kStart, "http://hijack.example/");
  host.answers = {kYes};
  engine->CheckSettings();
  SetPage(Page::kStart, "http://chosen.example/");
  host.answers = {kNo};
  engine->CheckSettings();
  SetPage(Page::kStart, "http://again.example/");
  {
    ReadOnlyKey readOnly(HKEY_CURRENT_USER, kIeMainKey);
    host.answers = {kYes};
    engine->CheckSettings();
  }
  const std::string place = StartPageName();
  std::vector<GuardEvent> expected = {
      Event(EventId::kChangeUndone, place, "http://home.example/", "http://hijack.example/", "YES"),
      Event(EventId::kChangeKept, place, "http://home.example/", "http://chosen.example/", "NO"),
      Event(EventId::kUndoFailed, place, "http://chosen.example/", "http://again.example/", "YES",
            "5"),
  };
  EXPECT_EQ(DecisionEvents(), expected);
  for (const GuardEvent& event : DecisionEvents())
    EXPECT_EQ(event.level, MakeEvent(event.id).level);
  EXPECT_EQ(MakeEvent(EventId::kUndoFailed).level, EventLevel::kError);

  host.events.clear();
  {
    // Taken away from the user: deleted and made again without access (the guard keeps
    // its keys open, with the rights they were opened with).
    ::RegDeleteTreeA(HKEY_CURRENT_USER, kIeMainKey);
    SetUsualPages();
    SetPage(Page::kStart, "http://chosen.example/");
    LockedKey locked(HKEY_CURRENT_USER, kIeMainKey);
    engine->CheckSettings();
    engine->CheckSettings();
  }
  engine->CheckSettings();
  // Each page of the key once unreadable (error 5, a warning), once readable again.
  std::set<std::string> unreadable, readable;
  for (const GuardEvent& event : host.events) {
    if (event.id == EventId::kPlaceUnreadable) {
      EXPECT_TRUE(unreadable.insert(event.place).second) << "said twice: " << event.place;
      EXPECT_EQ(event.error, "5");
      EXPECT_EQ(event.level, EventLevel::kWarning);
    } else {
      EXPECT_EQ(event.id, EventId::kPlaceReadable);
      EXPECT_TRUE(unreadable.count(event.place)) << event.place;
      readable.insert(event.place);
    }
  }
  EXPECT_TRUE(unreadable.count(place));
  EXPECT_EQ(readable, unreadable);
}

// The organisation answers for a group: no alert, the answer done, and the log and the
// event say who answered.
TEST_F(OrganizationPolicyTest, AManagedAnswerAsksNothingAndSaysSo) {
  struct Case {
    ManagedAnswer answer;
    const char* expectedPage;
    EventId event;
    const char* said;
  };
  const Case cases[] = {
      /* 0 */ {ManagedAnswer::kUndoAlways, "http://home.example/", EventId::kChangeUndone,
               kAnswerManagedUndo},
      /* 1 */
      {ManagedAnswer::kKeepAndLog, "http://hijack.example/", EventId::kChangeKept,
       kAnswerManagedKeep},
      /* 2 */ {ManagedAnswer::kAsk, "http://home.example/", EventId::kChangeUndone, kAnswerYes},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    engine.reset();
    sandbox.reset();
    sandbox = std::make_unique<RegistrySandbox>();
    host = ScriptedHost();
    SetPolicy(HKEY_LOCAL_MACHINE, "AnswerInternetExplorer", static_cast<DWORD>(cases[i].answer));
    SetUsualPages();
    Restart();
    engine->StartupCheck();
    host.events.clear();
    SetPage(Page::kStart, "http://hijack.example/");
    if (cases[i].answer == ManagedAnswer::kAsk) host.answers = {kYes};
    engine->CheckSettings();
    EXPECT_EQ(host.pageQuestions.size(), cases[i].answer == ManagedAnswer::kAsk ? 1u : 0u);
    EXPECT_EQ(GetPage(Page::kStart), cases[i].expectedPage);
    ASSERT_EQ(DecisionEvents().size(), 1u);
    EXPECT_EQ(DecisionEvents()[0].id, cases[i].event);
    EXPECT_EQ(DecisionEvents()[0].answer, cases[i].said);
    ASSERT_FALSE(host.log.empty());
    EXPECT_EQ(host.log.back().ends_with(kManagedAnswerSuffix),
              cases[i].answer != ManagedAnswer::kAsk)
        << host.log.back();
    // A kept change is the baseline now: nothing more is asked or done.
    engine->CheckSettings();
    EXPECT_EQ(DecisionEvents().size(), 1u);
  }
}

// A machine policy forces the extensions group off and allows one extension ID: the group
// is not watched whatever the user chose, the ID is asked about in no door that is still
// watched (the browsers' own policies), another ID is; removing the policy brings the group
// back at once, with the present state as its baseline, and the allowed ID is still no
// question in the group's own doors.
TEST_F(OrganizationPolicyTest, AForcedOffGroupAndAnAllowedExtension) {
  SetPolicy(HKEY_LOCAL_MACHINE, "WatchExtensions", 0);
  SetPolicyList(HKEY_LOCAL_MACHINE, "AllowedExtensions", {kIdA});
  Restart();
  ASSERT_EQ(engine->SetWatchGroup(PlaceGroup::kExtensions, true), 0);
  EXPECT_FALSE(engine->watchGroup(PlaceGroup::kExtensions)) << "the user's choice went before";
  engine->StartupCheck();
  EXPECT_FALSE(engine->watchGroup(PlaceGroup::kExtensions));

  CreateKey(HKEY_LOCAL_MACHINE, kChromeDoor + "\\" + kIdB);
  SetRawValue(HKEY_LOCAL_MACHINE, kEdgeForcelist, "1", REG_SZ,
              Sz(std::string(kIdA) + ";https://update.example/"));
  engine->CheckSettings();
  EXPECT_TRUE(host.pageQuestions.empty()) << host.pageQuestions[0].newValue;
  ASSERT_FALSE(host.log.empty());
  EXPECT_TRUE(host.log.back().ends_with(kAllowedByPolicySuffix)) << host.log.back();
  ASSERT_FALSE(host.events.empty());
  EXPECT_EQ(host.events.back().answer, kAnswerAllowed);

  SetRawValue(HKEY_LOCAL_MACHINE, kEdgeForcelist, "2", REG_SZ,
              Sz(std::string(kIdB) + ";https://update.example/"));
  host.answers = {kNo};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 1u);
  EXPECT_NE(host.pageQuestions[0].newValue.find(kIdB), std::string::npos);

  // The policy removed: the group is the user's again, at once, and what stood meanwhile
  // (the door of kIdB) is its baseline.
  ::RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, kPolicyKey, "WatchExtensions");
  Policies policies = ReadPolicies();
  EXPECT_FALSE(policies.watchOf(PlaceGroup::kExtensions));
  engine->ApplyPolicies(policies);
  EXPECT_TRUE(engine->watchGroup(PlaceGroup::kExtensions));
  engine->CheckSettings();
  EXPECT_EQ(host.pageQuestions.size(), 1u);
  CreateKey(HKEY_LOCAL_MACHINE, kChromeDoor + "\\" + kIdA);
  engine->CheckSettings();
  EXPECT_EQ(host.pageQuestions.size(), 1u) << "the allowed ID was asked about in a door";
}

// Lists of allowed values are the machine's alone: the same list under the user's policy
// key allows nothing, while the switches and answers may be the user's.
TEST_F(OrganizationPolicyTest, OnlyTheMachineListsAllow) {
  SetPolicyList(HKEY_CURRENT_USER, "AllowedHosts", {"example.com"});
  SetPolicy(HKEY_CURRENT_USER, "WatchShortcuts", 0);
  SetPolicy(HKEY_CURRENT_USER, "AllowStopProtection", 0);
  Policies policies = ReadPolicies();
  EXPECT_TRUE(policies.allowedHosts.empty());
  EXPECT_EQ(policies.watchOf(PlaceGroup::kShortcuts), false);
  EXPECT_FALSE(policies.stopAllowed);
  // The machine's policy goes before the user's.
  SetPolicy(HKEY_LOCAL_MACHINE, "WatchShortcuts", 1);
  EXPECT_EQ(ReadPolicies().watchOf(PlaceGroup::kShortcuts), true);

  SetUsualPages();
  Restart();
  engine->StartupCheck();
  SetPage(Page::kStart, "http://www.example.com/");
  host.answers = {kNo};
  engine->CheckSettings();
  EXPECT_EQ(host.pageQuestions.size(), 1u) << "a list the user may write allowed a page";

  SetPolicyList(HKEY_LOCAL_MACHINE, "AllowedHosts", {"example.com"});
  engine->ApplyPolicies(ReadPolicies());
  SetPage(Page::kStart, "https://intranet.example.com/start");
  engine->CheckSettings();
  SetPage(Page::kStart, "http://example.com.evil.example/");
  host.answers = {kNo};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 2u);
  EXPECT_EQ(host.pageQuestions[1].newValue, "http://example.com.evil.example/");
}

// Values that are no policy: the wrong type, out of range.
TEST(Policies, ValuesOfTheWrongKindAreNoPolicy) {
  RegistrySandbox sandbox;
  SetRawValue(HKEY_LOCAL_MACHINE, kPolicyKey, "WatchNetwork", REG_SZ, Sz("0"));
  SetPolicy(HKEY_LOCAL_MACHINE, "AnswerShortcuts", 7);
  SetPolicy(HKEY_LOCAL_MACHINE, "StartWithWindows", 2);
  SetRawValue(HKEY_LOCAL_MACHINE, std::string(kPolicyKey) + "\\AllowedShortcutTargets", "1",
              REG_DWORD, Dword(1));
  EXPECT_EQ(ReadPolicies(), Policies{});
  EXPECT_FALSE(Policies{}.any());
}

class ShortcutPolicyTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ::CreateDirectoryA(apps.File("Chrome").c_str(), nullptr);
    programs = apps.File("Chrome\\chrome.exe");
    apps.Write("Chrome\\chrome.exe", "MZ");
    apps.Write("launcher.exe", "MZ");
    table = WatchedPlaces();
    for (std::size_t i = 0; i < table.size(); ++i) {
      if (table[i].group != PlaceGroup::kShortcuts) continue;
      table[i] = ShortcutRow({{desktop.path(), false}}, kept.File("shortcuts.kept"));
      row = i;
      break;
    }
    engine.reset();
    engine = std::make_unique<Engine>(host, cipher, build::kDatabasePassword, folder.path(), table);
  }
  TempDir desktop, apps, kept;
  std::string programs;
  std::vector<WatchedPlace> table;
  std::size_t row = 0;
};

// The organisation undoes every change of the browsers' shortcuts: a hijacked shortcut is
// put back with no question, and the log and the event say who answered. A shortcut
// pointed at a program on the machine's list is no question, nor undone; the browser
// itself on the list allows no page its arguments open.
TEST_F(ShortcutPolicyTest, ManagedUndoAndAllowedTargets) {
  SetPolicy(HKEY_LOCAL_MACHINE, "AnswerShortcuts", 1);
  SetPolicyList(HKEY_LOCAL_MACHINE, "AllowedShortcutTargets",
                {apps.File("LAUNCHER.EXE"), programs});
  engine->ApplyPolicies(ReadPolicies());
  const std::string chrome = desktop.File("Google Chrome.lnk");
  ASSERT_EQ(MakeShellLink(chrome, programs, "", programs, apps.File("Chrome")), 0);
  engine->StartupCheck();

  ASSERT_EQ(WriteShellLink(chrome, programs, "http://hijack.example/"), 0);
  engine->CheckSettings();
  EXPECT_TRUE(host.pageQuestions.empty());
  LinkTarget link;
  ASSERT_EQ(ReadShellLink(chrome, link), 0);
  EXPECT_EQ(link.arguments, "") << "not put back";
  ASSERT_FALSE(host.log.empty());
  EXPECT_TRUE(host.log.back().ends_with(kManagedAnswerSuffix)) << host.log.back();
  ASSERT_FALSE(host.events.empty());
  EXPECT_EQ(host.events.back().id, EventId::kChangeUndone);
  EXPECT_EQ(host.events.back().answer, kAnswerManagedUndo);
  EXPECT_EQ(host.events.back().place, table[row].source->Name());
  EXPECT_NE(host.events.back().newValue.find("http://hijack.example/"), std::string::npos);

  ASSERT_EQ(WriteShellLink(chrome, apps.File("launcher.exe"), ""), 0);
  engine->CheckSettings();
  EXPECT_TRUE(host.pageQuestions.empty());
  ASSERT_EQ(ReadShellLink(chrome, link), 0);
  EXPECT_EQ(link.target, apps.File("launcher.exe")) << "an allowed target was undone";
  EXPECT_EQ(host.events.back().answer, kAnswerAllowed);
}

}  // namespace
}  // namespace quillfence::test
