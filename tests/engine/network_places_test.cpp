// The network rows: the proxy and PAC settings (values and the binary connection
// settings, decoded), asked about, undone through the registry and WinINet, accepted,
// stored and compared at the next start, with a sandboxed registry and real WinINet.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstring>

#include "places/certificate_source.h"
#include "places/hosts_source.h"
#include "places/network_rows.h"
#include "places/proxy_source.h"
#include "engine_fixture.h"
#include "settings/certificate_store.h"
#include "settings/change_watch.h"
#include "settings/internet_settings.h"
#include "support/root_certificates.h"
#include "win/error_words.h"
#include "win/unique.h"

namespace quillfence::test {
namespace {

constexpr char kInternetSettings[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr char kConnections[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";

// Records the line the alert shows in red as well.
class NoteHost : public ScriptedHost {
 public:
  bool Ask(const Question& question) override {
    notes.push_back(question.note);
    return ScriptedHost::Ask(question);
  }
  std::vector<std::string> notes;
};

std::string Dword(std::uint32_t value) {
  std::string bytes(4, '\0');
  std::memcpy(bytes.data(), &value, 4);
  return bytes;
}

// A REG_SZ value's bytes as the test helpers write them (the ANSI functions).
std::string Wide(const std::string& ascii) {
  return ascii + '\0';
}

std::string Blob(std::uint32_t counter, std::uint32_t flags, const std::string& proxy,
                 const std::string& bypass, const std::string& pac,
                 const std::string& tail = std::string(32, '\0')) {
  ConnectionSettings settings;
  settings.counter = counter;
  settings.flags = flags;
  settings.proxy = proxy;
  settings.bypass = bypass;
  settings.pacUrl = pac;
  settings.tail = tail;
  return EncodeConnectionSettings(settings);
}

class NetworkPlaceTest : public ::testing::Test {
 protected:
  NetworkPlaceTest() { cipher.SessionStart(); }
  void SetUp() override {
    sandbox = std::make_unique<RegistrySandbox>();
    table = WatchedPlaces();
    // The hosts file and the guard's folder are the test's own.
    paths.hosts = etc.File("hosts");
    for (std::size_t i = 0; i < table.size(); ++i) {
      if (table[i].recordName == ProxyRow(RegistryRoot::kCurrentUser).recordName) userRow = i;
      if (table[i].recordName == HostsRow(paths).recordName) {
        table[i] = HostsRow(paths);
        hostsRow = i;
      }
    }
    Restart();
  }
  void TearDown() override {
    engine.reset();
    sandbox.reset();
  }
  void Restart() {
    engine.reset();
    engine = std::make_unique<Engine>(host, cipher, build::kDatabasePassword, folder.path(), table);
  }
  std::string Raw(const char* key, const char* name) {
    DWORD type = 0;
    std::string bytes;
    if (!GetRawValue(HKEY_CURRENT_USER, key, name, &type, &bytes)) return "(missing)";
    return bytes;
  }

  std::string Hosts() { return ReadFileBytes(paths.hosts, 64 << 20).bytes; }
  bool Logged(const std::string& line) {
    return std::find(host.log.begin(), host.log.end(), line) != host.log.end();
  }

  clsCryptAPI2 cipher;
  TempDir folder;
  TempDir etc;
  TempDir local;
  NetworkPaths paths;
  std::unique_ptr<RegistrySandbox> sandbox;
  NoteHost host;
  std::vector<WatchedPlace> table;
  std::size_t userRow = 0;
  std::size_t hostsRow = 0;
  std::unique_ptr<Engine> engine;
};

TEST_F(NetworkPlaceTest, ProxyValuesAreAskedUndoneAcceptedStoredAndComparedAtStart) {
  SetRawValue(HKEY_CURRENT_USER, kInternetSettings, "ProxyEnable", REG_DWORD, Dword(0));
  SetRawValue(HKEY_CURRENT_USER, kInternetSettings, "ProxyServer", REG_SZ, Wide("proxy.corp:80"));
  engine->StartupCheck();
  EXPECT_TRUE(host.pageQuestions.empty());

  // Set by another program, to a proxy on this computer: asked with the one-line warning;
  // YES puts both back.
  SetRawValue(HKEY_CURRENT_USER, kInternetSettings, "ProxyEnable", REG_DWORD, Dword(1));
  SetRawValue(HKEY_CURRENT_USER, kInternetSettings, "ProxyServer", REG_SZ,
              Wide("http=127.0.0.1:8877;https=127.0.0.1:8877"));
  host.answers = {kYes, kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 2u);
  EXPECT_EQ(host.pageQuestions[0].oldValue, "Proxy switch: off");
  EXPECT_EQ(host.pageQuestions[0].newValue, "Proxy switch: on");
  EXPECT_EQ(host.notes[0], "");
  EXPECT_EQ(host.pageQuestions[1].oldValue, "Proxy server: proxy.corp:80");
  EXPECT_EQ(host.pageQuestions[1].newValue,
            "Proxy server: http=127.0.0.1:8877;https=127.0.0.1:8877");
  EXPECT_EQ(host.notes[1], kLoopbackProxyNote);
  EXPECT_EQ(Raw(kInternetSettings, "ProxyEnable"), Dword(0));
  EXPECT_EQ(Raw(kInternetSettings, "ProxyServer"), Wide("proxy.corp:80"));
  engine->CheckSettings();
  EXPECT_EQ(host.pageQuestions.size(), 2u) << "the guard's own undo was asked about";

  // A PAC script added: YES removes it; a bypass list added: NO keeps and stores it.
  SetRawValue(HKEY_CURRENT_USER, kInternetSettings, "AutoConfigURL", REG_SZ,
              Wide("http://pac.example/proxy.pac"));
  SetRawValue(HKEY_CURRENT_USER, kInternetSettings, "ProxyOverride", REG_SZ, Wide("<local>"));
  host.answers = {kNo, kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 4u);
  EXPECT_EQ(host.pageQuestions[2].newValue, "Proxy bypass list: <local>");
  EXPECT_EQ(host.pageQuestions[3].oldValue, kNone);
  EXPECT_EQ(host.pageQuestions[3].newValue, "PAC script: http://pac.example/proxy.pac");
  EXPECT_EQ(Raw(kInternetSettings, "AutoConfigURL"), "(missing)");
  const std::optional<PlaceState> stored = engine->ReadStoredRecord().rows[userRow];
  ASSERT_TRUE(stored);
  std::vector<std::string> texts;
  for (const NamedValue& item : stored->items) texts.push_back(item.name + " = " + item.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"ProxyEnable = Proxy switch: off",
                                             "ProxyServer = Proxy server: proxy.corp:80",
                                             "ProxyOverride = Proxy bypass list: <local>"}));

  // Changed while the guard was not running: asked at the next start; a value deleted is
  // written back.
  Restart();
  HKEY key = nullptr;
  ASSERT_EQ(::RegOpenKeyExA(HKEY_CURRENT_USER, kInternetSettings, 0, KEY_SET_VALUE, &key), 0);
  ::RegDeleteValueA(key, "ProxyServer");
  ::RegCloseKey(key);
  host.answers = {kYes};
  engine->StartupCheck();
  ASSERT_EQ(host.pageQuestions.size(), 5u);
  EXPECT_EQ(host.pageQuestions[4].oldValue, "Proxy server: proxy.corp:80");
  EXPECT_EQ(host.pageQuestions[4].newValue, kNone);
  EXPECT_EQ(Raw(kInternetSettings, "ProxyServer"), Wide("proxy.corp:80"));
}

TEST_F(NetworkPlaceTest, ConnectionSettingsAreShownDecodedAndPutBackByteForByte) {
  const std::string tail = std::string("\x02\0\0\0\xC0\xA8\x01\x02", 8) + std::string(24, '\x07');
  const std::string accepted = Blob(5, ConnectionSettings::kDirect, "", "", "");
  SetRawValue(HKEY_CURRENT_USER, kConnections, "DefaultConnectionSettings", REG_BINARY, accepted);
  engine->StartupCheck();

  SetRawValue(HKEY_CURRENT_USER, kConnections, "DefaultConnectionSettings", REG_BINARY,
              Blob(9, ConnectionSettings::kDirect | ConnectionSettings::kProxy, "127.0.0.1:8080",
                   "<local>", "", tail));
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 1u);
  EXPECT_EQ(host.pageQuestions[0].oldValue,
            "Connection settings (DefaultConnectionSettings):\n"
            "Uses: direct\nProxy: (none)\nBypass: (none)\nPAC script: (none)");
  EXPECT_EQ(host.pageQuestions[0].newValue,
            "Connection settings (DefaultConnectionSettings):\n"
            "Uses: direct, proxy\nProxy: 127.0.0.1:8080\nBypass: <local>\nPAC script: (none)");
  EXPECT_EQ(host.notes[0], kLoopbackProxyNote);
  // The accepted bytes, not the meaning written anew with another counter or tail.
  EXPECT_EQ(Raw(kConnections, "DefaultConnectionSettings"), accepted);

  // A counter that moved alone is no change; a PAC script and auto-detection are.
  SetRawValue(HKEY_CURRENT_USER, kConnections, "DefaultConnectionSettings", REG_BINARY,
              Blob(11, ConnectionSettings::kDirect, "", "", "", tail));
  engine->CheckSettings();
  EXPECT_EQ(host.pageQuestions.size(), 1u);
  const std::string vpn =
      Blob(1, ConnectionSettings::kPacUrl | ConnectionSettings::kAutoDetect | 0x40, "", "",
           "http://wpad.example/wpad.dat");
  SetRawValue(HKEY_CURRENT_USER, kConnections, "My VPN", REG_BINARY, vpn);
  host.answers = {kNo};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 2u);
  EXPECT_EQ(host.pageQuestions[1].newValue,
            "Connection settings (My VPN):\nUses: PAC script, auto-detect, other 0x40\n"
            "Proxy: (none)\nBypass: (none)\nPAC script: http://wpad.example/wpad.dat");
  EXPECT_EQ(host.notes[1], "");

  // What a NO accepted is what a later YES puts back.
  SetRawValue(HKEY_CURRENT_USER, kConnections, "My VPN", REG_BINARY,
              Blob(2, ConnectionSettings::kProxy, "127.0.0.1:9", "", ""));
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 3u);
  EXPECT_EQ(Raw(kConnections, "My VPN"), vpn);
}

// A text value comes back with its type and every character, a control character too (the
// alert shows it as '?').
TEST_F(NetworkPlaceTest, TextValuesArePutBackWithTheirTypeAndBytes) {
  const std::string bypass = Wide("<local>\t%USERDNSDOMAIN%");
  SetRawValue(HKEY_CURRENT_USER, kInternetSettings, "ProxyOverride", REG_EXPAND_SZ, bypass);
  engine->StartupCheck();
  SetRawValue(HKEY_CURRENT_USER, kInternetSettings, "ProxyOverride", REG_SZ, Wide("*.example"));
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 1u);
  EXPECT_EQ(host.pageQuestions[0].oldValue, "Proxy bypass list: <local>?%USERDNSDOMAIN%");
  DWORD type = 0;
  std::string bytes;
  ASSERT_TRUE(GetRawValue(HKEY_CURRENT_USER, kInternetSettings, "ProxyOverride", &type, &bytes));
  EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
  EXPECT_EQ(bytes, bypass);
}

// A record of an earlier build holds each value's meaning alone: it asks nothing, the values
// found at the start with those meanings are taken as the accepted bytes, and the record
// stores them from its next save on.
TEST_F(NetworkPlaceTest, AnEarlierBuildsRecordAsksNothingAndKeepsTheBytesFoundAtStart) {
  SetRawValue(HKEY_CURRENT_USER, kConnections, "DefaultConnectionSettings", REG_BINARY,
              Blob(5, ConnectionSettings::kDirect, "", "", ""));
  SetRawValue(HKEY_CURRENT_USER, kInternetSettings, "ProxyServer", REG_SZ, Wide("proxy.corp:80"));
  engine->StartupCheck();
  PlaceState meanings = engine->PlaceBaseline(userRow);
  ASSERT_EQ(meanings.items.size(), 2u);
  for (NamedValue& item : meanings.items) item.typed.reset();
  engine->SetPlaceBaseline(userRow, meanings);
  ASSERT_EQ(engine->SaveBaseline(), 0);
  ASSERT_EQ(engine->ReadStoredRecord().rows[userRow], meanings);

  // WinINet wrote the same settings with its counter moved on while the guard was away.
  const std::string atStart = Blob(6, ConnectionSettings::kDirect, "", "", "");
  SetRawValue(HKEY_CURRENT_USER, kConnections, "DefaultConnectionSettings", REG_BINARY, atStart);
  Restart();
  engine->StartupCheck();
  EXPECT_TRUE(host.pageQuestions.empty());

  SetRawValue(HKEY_CURRENT_USER, kConnections, "DefaultConnectionSettings", REG_BINARY,
              Blob(7, ConnectionSettings::kProxy, "127.0.0.1:8080", "", ""));
  SetRawValue(HKEY_CURRENT_USER, kInternetSettings, "ProxyServer", REG_SZ, Wide("127.0.0.1:8080"));
  host.answers = {kNo, kYes};  // the proxy server first, then the connection settings
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 2u);
  EXPECT_EQ(Raw(kConnections, "DefaultConnectionSettings"), atStart);

  // The NO stored the record in this build's form: a start asks nothing, and the bytes
  // accepted are still the ones put back.
  const std::optional<PlaceState> stored = engine->ReadStoredRecord().rows[userRow];
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, engine->PlaceBaseline(userRow));
  Restart();
  engine->StartupCheck();
  EXPECT_EQ(host.pageQuestions.size(), 2u);
  SetRawValue(HKEY_CURRENT_USER, kConnections, "DefaultConnectionSettings", REG_BINARY,
              Blob(8, ConnectionSettings::kProxy, "127.0.0.1:8080", "", ""));
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 3u);
  EXPECT_EQ(Raw(kConnections, "DefaultConnectionSettings"), atStart);
}

// Values that are not connection settings, or not of their type, keep the last good state
// and no question; the next good write is compared with that state.
TEST_F(NetworkPlaceTest, UnreadableValuesKeepTheLastGoodState) {
  SetRawValue(HKEY_CURRENT_USER, kConnections, "DefaultConnectionSettings", REG_BINARY,
              Blob(1, ConnectionSettings::kDirect, "", "", ""));
  engine->StartupCheck();
  const PlaceState good = engine->PlaceBaseline(userRow);
  ASSERT_EQ(good.items.size(), 1u);

  std::string random(300, '\0');
  for (std::size_t i = 0; i < random.size(); ++i) random[i] = static_cast<char>(i * 7919 + 13);
  const struct {
    const char* what;
    const char* key;
    const char* name;
    DWORD type;
    std::string bytes;
  } cases[] = {
      {"short", kConnections, "DefaultConnectionSettings", REG_BINARY,
       std::string("\x46\0\0\0\x01", 5)},
      {"length past the end", kConnections, "DefaultConnectionSettings", REG_BINARY,
       Blob(2, 3, "a:1", "", "").substr(0, 18)},
      {"random bytes", kConnections, "DefaultConnectionSettings", REG_BINARY, random},
      {"empty", kConnections, "DefaultConnectionSettings", REG_BINARY, ""},
      {"a text", kConnections, "DefaultConnectionSettings", REG_SZ, Wide("x")},
      {"a switch of text", kInternetSettings, "ProxyEnable", REG_SZ, Wide("1")},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.what);
    SetRawValue(HKEY_CURRENT_USER, each.key, each.name, each.type, each.bytes);
    engine->CheckSettings();
    EXPECT_TRUE(host.pageQuestions.empty());
    EXPECT_EQ(engine->PlaceBaseline(userRow), good);
  }
  HKEY key = nullptr;
  ASSERT_EQ(::RegOpenKeyExA(HKEY_CURRENT_USER, kInternetSettings, 0, KEY_SET_VALUE, &key), 0);
  ::RegDeleteValueA(key, "ProxyEnable");
  ::RegCloseKey(key);

  // Long: what follows the three strings is kept, not read.
  SetRawValue(HKEY_CURRENT_USER, kConnections, "DefaultConnectionSettings", REG_BINARY,
              Blob(3, ConnectionSettings::kProxy, "10.0.0.1:3128", "", "", random));
  host.answers = {kNo};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 1u);
  EXPECT_EQ(host.pageQuestions[0].newValue,
            "Connection settings (DefaultConnectionSettings):\n"
            "Uses: proxy\nProxy: 10.0.0.1:3128\nBypass: (none)\nPAC script: (none)");
  EXPECT_EQ(host.notes[0], "");
}

// A connection value that cannot be decoded is that value alone that cannot be read: it is
// said once, the protection shows as partial, and a proxy set beside it is still asked
// about and undone. Before, the whole row stood unread, and the proxy was never asked.
TEST_F(NetworkPlaceTest, AValueThatCannotBeReadIsSaidAloneAndTheOthersAreStillAsked) {
  SetRawValue(HKEY_CURRENT_USER, kInternetSettings, "ProxyEnable", REG_DWORD, Dword(0));
  engine->StartupCheck();
  ASSERT_EQ(host.partial, std::vector<bool>{});

  SetRawValue(HKEY_CURRENT_USER, kConnections, "SavedLegacySettings", REG_BINARY,
              std::string("\x46\0\0\0\x01", 5));
  SetRawValue(HKEY_CURRENT_USER, kInternetSettings, "ProxyServer", REG_SZ, Wide("127.0.0.1:8080"));
  SetRawValue(HKEY_CURRENT_USER, kInternetSettings, "ProxyEnable", REG_DWORD, Dword(1));
  host.answers = {kYes, kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 2u);
  EXPECT_EQ(host.pageQuestions[0].newValue, "Proxy switch: on");
  EXPECT_EQ(host.pageQuestions[1].newValue, "Proxy server: 127.0.0.1:8080");
  EXPECT_EQ(host.notes[1], kLoopbackProxyNote);
  EXPECT_EQ(Raw(kInternetSettings, "ProxyEnable"), Dword(0));
  EXPECT_EQ(Raw(kInternetSettings, "ProxyServer"), "(missing)");
  const std::string place = std::string("HKCU\\") + kConnections + "\\SavedLegacySettings";
  const std::string unreadable = UnreadableMessage(place, 13);
  EXPECT_EQ(std::count(host.log.begin(), host.log.end(), unreadable), 1) << unreadable;
  EXPECT_FALSE(engine->unreadable(userRow));
  EXPECT_EQ(host.partial, std::vector<bool>{true});

  // Said once; once it can be read it is said so, and compared: it was not accepted.
  engine->CheckSettings();
  EXPECT_EQ(std::count(host.log.begin(), host.log.end(), unreadable), 1);
  SetRawValue(HKEY_CURRENT_USER, kConnections, "SavedLegacySettings", REG_BINARY,
              Blob(2, ConnectionSettings::kDirect, "", "", ""));
  host.answers = {kNo};
  engine->CheckSettings();
  EXPECT_TRUE(Logged(ReadableAgainMessage(place)));
  EXPECT_EQ(host.partial, (std::vector<bool>{true, false}));
  ASSERT_EQ(host.pageQuestions.size(), 3u);
  EXPECT_EQ(host.pageQuestions[2].oldValue, kNone);
}

TEST_F(NetworkPlaceTest, HostsLinesAreAskedUndoneAcceptedStoredAndComparedAtStart) {
  etc.Write("hosts",
            "# the system's own\r\n127.0.0.1 localhost\r\n"
            "10.1.1.1 intranet.corp wiki.corp # office\r\n");
  engine->StartupCheck();
  EXPECT_TRUE(host.pageQuestions.empty());

  // A name added and a name sent elsewhere: asked with the lines; YES takes the new name
  // off and puts the old line back, keeping comments and line ends.
  etc.Write("hosts",
            "# the system's own\r\n127.0.0.1 localhost\r\n"
            "10.6.6.6 intranet.corp wiki.corp # office\r\n203.0.113.9  Bank.Example\r\n");
  host.answers = {kYes, kYes, kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 3u);
  EXPECT_EQ(host.pageQuestions[0].oldValue, "10.1.1.1 intranet.corp");
  EXPECT_EQ(host.pageQuestions[0].newValue, "10.6.6.6 intranet.corp");
  EXPECT_EQ(host.pageQuestions[1].newValue, "10.6.6.6 wiki.corp");
  EXPECT_EQ(host.pageQuestions[2].oldValue, kNone);
  EXPECT_EQ(host.pageQuestions[2].newValue, "203.0.113.9 bank.example");
  EXPECT_EQ(Hosts(),
            "# the system's own\r\n127.0.0.1 localhost\r\n10.1.1.1 intranet.corp\r\n"
            "10.1.1.1 wiki.corp\r\n# office\r\n");
  engine->CheckSettings();
  EXPECT_EQ(host.pageQuestions.size(), 3u) << "the guard's own undo was asked about";

  // NO keeps and stores; a name removed is asked as well.
  etc.Write("hosts", "127.0.0.1 localhost ads.example\r\n10.1.1.1 intranet.corp\r\n");
  host.answers = {kNo, kNo};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 5u);
  EXPECT_EQ(host.pageQuestions[3].newValue, "127.0.0.1 ads.example");
  EXPECT_EQ(host.pageQuestions[4].oldValue, "10.1.1.1 wiki.corp");
  EXPECT_EQ(host.pageQuestions[4].newValue, kNone);
  ASSERT_TRUE(engine->ReadStoredRecord().rows[hostsRow]);
  EXPECT_EQ(engine->ReadStoredRecord().rows[hostsRow]->items,
            (std::vector<NamedValue>{{"localhost", "127.0.0.1 localhost"},
                                     {"intranet.corp", "10.1.1.1 intranet.corp"},
                                     {"ads.example", "127.0.0.1 ads.example"}}));

  // Changed while the guard was not running: asked at the next start.
  Restart();
  etc.Write("hosts", "127.0.0.1 localhost ads.example\r\n198.51.100.1 intranet.corp\r\n");
  host.answers = {kYes};
  engine->StartupCheck();
  ASSERT_EQ(host.pageQuestions.size(), 6u);
  EXPECT_EQ(host.pageQuestions[5].newValue, "198.51.100.1 intranet.corp");
  EXPECT_EQ(Hosts(), "127.0.0.1 localhost ads.example\r\n10.1.1.1 intranet.corp\r\n");

  // Its folder wakes a check.
  const std::vector<WatchedFolder> folders = engine->WatchedFolders();
  EXPECT_NE(std::find(folders.begin(), folders.end(), WatchedFolder{etc.path(), false}),
            folders.end());
}

TEST_F(NetworkPlaceTest, HostsFilesKeepTheirEncodingAndLineEnds) {
  const auto utf16 = [](const std::string& ascii) {
    std::string bytes;
    for (char c : ascii) bytes += {c, '\0'};
    return bytes;
  };
  const struct {
    const char* what;
    std::string before, after, undone;
  } cases[] = {
      {"LF", "127.0.0.1 localhost\n", "127.0.0.1 localhost\n6.6.6.6 evil.example\n",
       "127.0.0.1 localhost\n"},
      {"UTF-8 with its mark",
       "\xEF\xBB\xBF"
       "127.0.0.1 localhost\r\n",
       "\xEF\xBB\xBF"
       "127.0.0.1 localhost\r\n6.6.6.6 evil.example\r\n",
       "\xEF\xBB\xBF"
       "127.0.0.1 localhost\r\n"},
      {"UTF-16 with its mark", "\xFF\xFE" + utf16("127.0.0.1 localhost\r\n"),
       "\xFF\xFE" + utf16("127.0.0.1 localhost\r\n6.6.6.6\tevil.example\r\n"),
       "\xFF\xFE" + utf16("127.0.0.1 localhost\r\n")},
      {"UTF-16 without a mark", utf16("127.0.0.1 localhost\n"),
       utf16("6.6.6.6 evil.example\n127.0.0.1 localhost\n"), utf16("127.0.0.1 localhost\n")},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.what);
    host.pageQuestions.clear();
    Restart();
    engine->SetPlaceBaseline(hostsRow, {});
    etc.Write("hosts", each.before);
    host.answers = {kNo};
    engine->CheckSettings();  // localhost, accepted
    etc.Write("hosts", each.after);
    host.answers = {kYes};
    engine->CheckSettings();
    ASSERT_EQ(host.pageQuestions.size(), 2u);
    EXPECT_EQ(host.pageQuestions[1].newValue, "6.6.6.6 evil.example");
    EXPECT_EQ(Hosts(), each.undone);
  }
}

// Every line of a name counts, and YES changes the lines at stake alone, in their place:
// a name's other lines, other names' lines and the order stay as written.
TEST_F(NetworkPlaceTest, HostsUndoChangesOnlyTheLinesAtStakeInTheirPlace) {
  const std::string accepted =
      "127.0.0.1 localhost\r\n::1 localhost\r\n:: ads.example\r\n"
      "10.1.1.1 intranet.corp wiki.corp # office\r\n# end\r\n";
  etc.Write("hosts", accepted);
  engine->StartupCheck();
  etc.Write("hosts",
            "6.6.6.6 localhost\r\n::1 localhost\r\n:: ads.example\r\n"
            "10.1.1.1 intranet.corp wiki.corp # office\r\n2001:db8::66 ads.example\r\n"
            "# end\r\n");
  host.answers = {kYes, kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 2u);
  EXPECT_EQ(host.pageQuestions[0].oldValue, "127.0.0.1 localhost, ::1 localhost");
  EXPECT_EQ(host.pageQuestions[0].newValue, "6.6.6.6 localhost, ::1 localhost");
  EXPECT_EQ(host.pageQuestions[1].oldValue, ":: ads.example");
  EXPECT_EQ(host.pageQuestions[1].newValue, ":: ads.example, 2001:db8::66 ads.example");
  EXPECT_EQ(Hosts(), accepted);

  // The hosts file deleted, and a copy planted where an earlier build kept one: what YES
  // writes comes from the accepted lines of the names answered, nothing else.
  ASSERT_TRUE(::DeleteFileA(paths.hosts.c_str()));
  ASSERT_TRUE(::CreateDirectoryA(local.File("Quillfence").c_str(), nullptr));
  local.Write("Quillfence\\hosts.accepted", "6.6.6.6 www.bank.example\r\n127.0.0.1 localhost\r\n");
  host.pageQuestions.clear();
  host.answers = {kYes, kNo, kNo, kNo};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 4u);
  EXPECT_EQ(host.pageQuestions[0].oldValue, "127.0.0.1 localhost, ::1 localhost");
  EXPECT_EQ(host.pageQuestions[0].newValue, kNone);
  EXPECT_EQ(Hosts(), "127.0.0.1 localhost\r\n::1 localhost\r\n");
}

// A YES whose file another program holds now: nothing is written, the log says why, the
// protection shows partial, and the question comes back once the file is let go.
TEST_F(NetworkPlaceTest, AHostsUndoBlockedByAnotherProgramIsAskedAgainOnceItLetsGo) {
  etc.Write("hosts", "127.0.0.1 localhost\r\n");
  engine->StartupCheck();
  etc.Write("hosts", "127.0.0.1 localhost\r\n6.6.6.6 bank.example\r\n");
  HANDLE held = INVALID_HANDLE_VALUE;
  host.whileAsking = [&] {
    if (held == INVALID_HANDLE_VALUE) {
      held =
          ::CreateFileA(paths.hosts.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    }
  };
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ASSERT_EQ(host.pageQuestions.size(), 1u);
  ASSERT_FALSE(host.log.empty());
  EXPECT_NE(host.log.back().find(std::string(kFailedSuffix) + ErrorWords(kSharingViolation)),
            std::string::npos)
      << host.log.back();
  EXPECT_NE(host.log.back().find(kHeldElsewhereNote), std::string::npos) << host.log.back();
  ASSERT_FALSE(host.partial.empty());
  EXPECT_TRUE(host.partial.back());
  host.whileAsking = nullptr;
  for (int pass = 0; pass < 3; ++pass) engine->CheckSettings();
  EXPECT_EQ(host.pageQuestions.size(), 1u) << "asked again while the file is held";

  ::CloseHandle(held);
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 2u);
  EXPECT_EQ(host.pageQuestions[1].newValue, "6.6.6.6 bank.example");
  EXPECT_EQ(Hosts(), "127.0.0.1 localhost\r\n");
  EXPECT_FALSE(host.partial.back());
}

// A hosts file put back with its old size and last write time (written beside it, dated
// back, renamed over it): the folder's notification makes the guard look at what the file
// is, and the change is asked about.
TEST_F(NetworkPlaceTest, AHostsFileRewrittenWithItsOldSizeAndTimeIsStillAsked) {
  etc.Write("hosts", "127.0.0.1 localhost\r\n10.0.0.1 bank.example\r\n");
  UniqueHandle reported(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
  ChangeWatch watch(
      {}, [&] { ::SetEvent(reported.get()); }, [&] { return engine->WatchedFolders(); });
  ASSERT_TRUE(watch.Start());
  engine->SetFolderChanges(&watch);
  engine->StartupCheck();
  engine->CheckSettings();
  const FileStamp before = StampOf(paths.hosts);

  etc.Write("hosts.new", "127.0.0.1 localhost\r\n6.6.6.66 bank.example\r\n");
  RenameOverKeepingTime(etc.File("hosts.new"), paths.hosts);
  const FileStamp after = StampOf(paths.hosts);
  ASSERT_EQ(after.size, before.size);
  ASSERT_EQ(after.writeTime, before.writeTime);
  ASSERT_EQ(::WaitForSingleObject(reported.get(), 5000), WAIT_OBJECT_0);
  watch.TakeChange();
  host.answers = {kNo};
  engine->CheckOnChange();
  ASSERT_EQ(host.pageQuestions.size(), 1u);
  EXPECT_EQ(host.pageQuestions[0].newValue, "6.6.6.66 bank.example");
  // Asked once: an idle check takes no new mark while the folder's number stands.
  for (int pass = 0; pass < 3; ++pass) engine->CheckSettings();
  EXPECT_EQ(host.pageQuestions.size(), 1u);
  engine->SetFolderChanges(nullptr);
  watch.Stop();
}

// A hosts file that cannot be read now (locked, a folder, past the cap) is no change; it
// is read again at the next pass. A large one is read whole.
TEST_F(NetworkPlaceTest, HostsFilesThatCannotBeReadKeepTheLastGoodState) {
  // 5 MB in long commented lines: the size is what costs, and the few thousand names keep
  // the test's memory small for the tests that follow it in this process.
  std::string large = "127.0.0.1 localhost\n";
  for (int i = 0; large.size() < (5u << 20); ++i) {
    large += "0.0.0.0 ads" + std::to_string(i) + ".example # " + std::string(2000, 'b') + "\n";
  }
  etc.Write("hosts", large);
  engine->StartupCheck();
  const PlaceState good = engine->PlaceBaseline(hostsRow);
  EXPECT_GT(good.items.size(), 2000u);

  etc.Write("hosts", large + "6.6.6.6 evil.example\n");
  {
    HANDLE locked =
        ::CreateFileA(paths.hosts.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);
    engine->CheckSettings();
    EXPECT_TRUE(host.pageQuestions.empty());
    EXPECT_EQ(engine->PlaceBaseline(hostsRow), good);
    ::CloseHandle(locked);
  }
  host.answers = {kNo};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 1u) << "the file was not read again once unlocked";
  EXPECT_EQ(host.pageQuestions[0].newValue, "6.6.6.6 evil.example");

  {
    // One byte past the cap, made by its length alone.
    UniqueFile big(
        ::CreateFileA(paths.hosts.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(big);
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(kHostsMaxBytes + 1);
    ASSERT_TRUE(::SetFilePointerEx(big.get(), end, nullptr, FILE_BEGIN));
    ASSERT_TRUE(::SetEndOfFile(big.get()));
  }
  engine->CheckSettings();
  ASSERT_TRUE(::DeleteFileA(paths.hosts.c_str()));
  ASSERT_TRUE(::CreateDirectoryA(paths.hosts.c_str(), nullptr));
  engine->CheckSettings();
  EXPECT_EQ(host.pageQuestions.size(), 1u);
  ASSERT_TRUE(::RemoveDirectoryA(paths.hosts.c_str()));
}

// A hosts file the user may not write: the undo fails and the log says why.
TEST_F(NetworkPlaceTest, AHostsFileWithoutTheRightsNeedsAnAdministrator) {
  etc.Write("hosts", "127.0.0.1 localhost\n");
  engine->StartupCheck();
  etc.Write("hosts", "127.0.0.1 localhost\n6.6.6.6 evil.example\n");
  // Wine keeps no file rights; a read-only file is refused as Windows refuses a hosts file
  // the user may not write, with ERROR_ACCESS_DENIED.
  ASSERT_TRUE(::SetFileAttributesA(paths.hosts.c_str(), FILE_ATTRIBUTE_READONLY));
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_TRUE(::SetFileAttributesA(paths.hosts.c_str(), FILE_ATTRIBUTE_NORMAL));
  ASSERT_EQ(host.pageQuestions.size(), 1u);
  ASSERT_FALSE(host.log.empty());
  EXPECT_NE(host.log.back().find(kNeedsAdministrator), std::string::npos) << host.log.back();
  EXPECT_EQ(Hosts(), "127.0.0.1 localhost\n6.6.6.6 evil.example\n");
}

// A record written before these rows existed: each takes its present state without a
// question and says so once.
TEST_F(NetworkPlaceTest, ARecordOfAnEarlierBuildTakesThePresentStateOnceAndSaysSo) {
  etc.Write("hosts", "127.0.0.1 localhost\n");
  engine->StartupCheck();
  const std::vector<std::string> entries = {ProxyRow(RegistryRoot::kCurrentUser).recordName,
                                            ProxyRow(RegistryRoot::kLocalMachine).recordName,
                                            HostsRow(paths).recordName,
                                            CertificateRow().recordName};
  {
    UniqueHkey key;
    ASSERT_EQ(::RegOpenKeyExA(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_SET_VALUE, key.put()), 0);
    for (const std::string& name : entries) {
      EXPECT_EQ(::RegDeleteValueA(key.get(), name.c_str()), 0) << name;
    }
  }
  SetRawValue(HKEY_CURRENT_USER, kInternetSettings, "ProxyServer", REG_SZ, Wide("10.0.0.1:80"));
  SetRawValue(HKEY_LOCAL_MACHINE, kInternetSettings, "ProxyEnable", REG_DWORD, Dword(1));
  etc.Write("hosts", "127.0.0.1 localhost\n6.6.6.6 bank.example\n");
  ASSERT_EQ(AddUserRootCertificate(kRoot1), 0);

  Restart();
  host.log.clear();
  engine->StartupCheck();
  EXPECT_TRUE(host.pageQuestions.empty());
  EXPECT_EQ(host.log, (std::vector<std::string>{
                          " - Proxy settings (current user) not in the stored record - present "
                          "state taken as baseline",
                          " - Proxy settings (machine) not in the stored record - present state "
                          "taken as baseline",
                          " - Hosts file not in the stored record - present state taken as "
                          "baseline",
                          " - Root certificate not in the stored record - present state taken as "
                          "baseline",
                      }));
  EXPECT_EQ(engine->PlaceBaseline(hostsRow).items.back(),
            (NamedValue{"bank.example", "6.6.6.6 bank.example"}));
  // Once: the next start compares.
  Restart();
  host.log.clear();
  engine->StartupCheck();
  EXPECT_TRUE(host.log.empty());
  EXPECT_TRUE(host.pageQuestions.empty());
  ASSERT_EQ(DeleteUserRootCertificate(kRoot1Thumbprint), 0);
}

bool HasCertificate(const char* thumbprint) {
  std::vector<StoredCertificate> certificates;
  EXPECT_EQ(ListUserRootCertificates(certificates), 0);
  for (const StoredCertificate& each : certificates) {
    if (each.thumbprint == thumbprint) return true;
  }
  return false;
}

TEST_F(NetworkPlaceTest, RootCertificatesAreAskedDeletedAcceptedStoredAndComparedAtStart) {
  std::size_t row = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].recordName == CertificateRow().recordName) row = i;
  }
  engine->StartupCheck();
  EXPECT_TRUE(host.pageQuestions.empty());

  // Added by another program: asked with what it is; YES deletes it from the store.
  ASSERT_EQ(AddUserRootCertificate(kRoot1), 0);
  ASSERT_TRUE(HasCertificate(kRoot1Thumbprint));
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 1u);
  EXPECT_EQ(host.pageQuestions[0].oldValue, kNone);
  const std::string& shown = host.pageQuestions[0].newValue;
  EXPECT_EQ(shown.rfind("Subject: ", 0), 0u) << shown;
  EXPECT_NE(shown.find("CN=Quillfence Test Root 1"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\nIssuer: "), std::string::npos) << shown;
  EXPECT_NE(shown.find("\nValid: 2026-12-14 to 2036-12-11\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find(std::string("SHA-1 thumbprint: ") + kRoot1Thumbprint), std::string::npos);
  EXPECT_FALSE(HasCertificate(kRoot1Thumbprint));
  engine->CheckSettings();
  EXPECT_EQ(host.pageQuestions.size(), 1u) << "the guard's own deletion was asked about";

  // NO keeps it and stores it.
  ASSERT_EQ(AddUserRootCertificate(kRoot2), 0);
  host.answers = {kNo};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 2u);
  EXPECT_TRUE(HasCertificate(kRoot2Thumbprint));
  const StoredRecord record = engine->ReadStoredRecord();
  ASSERT_TRUE(record.rows[row]);
  const std::vector<NamedValue>& stored = record.rows[row]->items;
  EXPECT_TRUE(std::any_of(stored.begin(), stored.end(),
                          [](const NamedValue& item) { return item.name == kRoot2Thumbprint; }));

  // Added while the guard was not running: asked at the next start.
  Restart();
  ASSERT_EQ(AddUserRootCertificate(kRoot1), 0);
  host.answers = {kYes};
  engine->StartupCheck();
  ASSERT_EQ(host.pageQuestions.size(), 3u);
  EXPECT_NE(host.pageQuestions[2].newValue.find(kRoot1Thumbprint), std::string::npos);
  EXPECT_FALSE(HasCertificate(kRoot1Thumbprint));
  EXPECT_TRUE(HasCertificate(kRoot2Thumbprint));

  // The store's key wakes a check.
  const std::vector<WatchedKey> keys = engine->WatchedKeys();
  EXPECT_TRUE(std::any_of(keys.begin(), keys.end(), [](const WatchedKey& key) {
    return key.location.path == kUserRootCertificates;
  }));
}

// Counts this program's calls of a function it imports, while it lives: the program's
// import of the function points at a counter that calls the function on. One class per
// function (the Id), since the counter is a plain function.
template <int Id, typename Result, typename... Arguments>
class CallCounter {
 public:
  CallCounter(const char* dll, const char* function) : slot_(ImportSlot(dll, function)) {
    if (!slot_) return;
    original_ = reinterpret_cast<Function>(*slot_);
    count_ = 0;
    Point(reinterpret_cast<void*>(&Counted));
  }
  ~CallCounter() {
    if (slot_) Point(reinterpret_cast<void*>(original_));
  }
  CallCounter(const CallCounter&) = delete;
  CallCounter& operator=(const CallCounter&) = delete;
  bool counting() const { return slot_ != nullptr; }
  int count() const { return count_; }

 private:
  using Function = Result(WINAPI*)(Arguments...);

  static Result WINAPI Counted(Arguments... arguments) {
    ++count_;
    return original_(arguments...);
  }
  // The address in this program's import table that its calls of the function go through.
  static void** ImportSlot(const char* dll, const char* function) {
    auto* base = reinterpret_cast<BYTE*>(::GetModuleHandleW(nullptr));
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
        base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         entry->Name; ++entry) {
      if (::lstrcmpiA(reinterpret_cast<const char*>(base + entry->Name), dll) != 0) continue;
      auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(
          base + (entry->OriginalFirstThunk ? entry->OriginalFirstThunk : entry->FirstThunk));
      auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
      for (; names->u1.AddressOfData; ++names, ++slots) {
        if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
        const auto* byName =
            reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
        if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) == 0) {
          return reinterpret_cast<void**>(&slots->u1.Function);
        }
      }
    }
    return nullptr;
  }
  void Point(void* to) {
    DWORD protection = 0;
    ::VirtualProtect(slot_, sizeof *slot_, PAGE_READWRITE, &protection);
    *slot_ = to;
    ::VirtualProtect(slot_, sizeof *slot_, protection, &protection);
  }

  void** slot_;
  static inline Function original_ = nullptr;
  static inline std::atomic<int> count_ = 0;
};

// Openings of a certificate store, which read all its certificates, and of registry keys.
using StoreOpenings =
    CallCounter<0, HCERTSTORE, LPCSTR, DWORD, HCRYPTPROV_LEGACY, DWORD, const void*>;
using KeyOpenings = CallCounter<1, LSTATUS, HKEY, LPCWSTR, DWORD, REGSAM, PHKEY>;

// The changes of one answer about certificates: added by thumbprint, or removed.
PlaceChange CertificateChange(const std::string& thumbprint, bool added) {
  PlaceChange change;
  change.item = NamedValue{thumbprint, "Subject: ..."};
  change.itemAdded = added;
  change.oldValue = added ? kNone : change.item->text;
  change.newValue = added ? change.item->text : kNone;
  return change;
}

// A YES deletes the certificates of its answer by their keys in the store, without reading
// the store: one opening of the store per certificate, each reading all of them, took a
// flood of 2,000 hours. What it opens grows with the certificates asked about, not with
// those in the store; each change has its own outcome.
TEST(RootCertificateUndo, DeletesByThumbprintWithoutReadingTheStore) {
  RegistrySandbox sandbox;
  const std::vector<std::string> store = NumberedRoots(400);
  ASSERT_EQ(AddRootCertificates(store), 0);
  ASSERT_EQ(AddUserRootCertificate(kRoot2), 0);
  const std::size_t asked = 40;
  std::vector<PlaceChange> changes;
  for (std::size_t i = 0; i < asked; ++i) {
    changes.push_back(CertificateChange(Thumbprint(store[i * 10]), true));
  }
  changes.push_back(CertificateChange(kRoot1Thumbprint, true));   // not in the store
  changes.push_back(CertificateChange(kRoot2Thumbprint, false));  // removed: no bytes kept
  const CertificateSource source;
  std::vector<std::int32_t> statuses;
  {
    StoreOpenings stores("crypt32.dll", "CertOpenStore");
    KeyOpenings keys("advapi32.dll", "RegOpenKeyExW");
    ASSERT_TRUE(stores.counting());
    ASSERT_TRUE(keys.counting());
    statuses = source.UndoAll(changes);
    EXPECT_EQ(stores.count(), 0);
    EXPECT_GE(keys.count(), static_cast<int>(asked));
    EXPECT_LE(keys.count(), static_cast<int>(2 * (asked + 1) + 1));
  }
  ASSERT_EQ(statuses.size(), changes.size());
  for (std::size_t i = 0; i < asked; ++i) {
    SCOPED_TRACE("certificate " + std::to_string(i));
    EXPECT_EQ(statuses[i], 0);
  }
  EXPECT_EQ(statuses[asked], kNothingToUndo);
  EXPECT_EQ(statuses[asked + 1], kCannotPutBack);
  std::vector<StoredCertificate> left;
  ASSERT_EQ(ListUserRootCertificates(left), 0);
  EXPECT_EQ(left.size(), store.size() - asked + 1);
  EXPECT_FALSE(HasCertificate(Thumbprint(store[0]).c_str()));
  EXPECT_TRUE(HasCertificate(Thumbprint(store[1]).c_str()));
  EXPECT_TRUE(HasCertificate(kRoot2Thumbprint));
}

// A flood answered YES: five questions one by one, then one about the rest, each undone on
// a thread of its own. Meanwhile the engine is busy, as while a question is open: a tick
// or a change starts no check and asks nothing, and the change is looked at afterwards.
TEST_F(NetworkPlaceTest, AFloodOfRootCertificatesIsDeletedAsideWhileTheEngineStaysBusy) {
  engine->StartupCheck();
  ASSERT_EQ(AddRootCertificates(NumberedRoots(30)), 0);
  host.answers = {kYes, kYes, kYes, kYes, kYes, kYes};
  int checksWhileWorking = 0;
  host.whileWorking = [&] {
    EXPECT_TRUE(engine->busy());
    checksWhileWorking += engine->CheckSettings() + engine->CheckOnChange();
  };
  engine->CheckSettings();
  EXPECT_EQ(checksWhileWorking, 0);
  ASSERT_EQ(host.pageQuestions.size(), 6u);
  EXPECT_EQ(host.pageQuestions[5].items.size(), 25u);
  EXPECT_EQ(host.backgroundRuns, 6);
  EXPECT_EQ(RootCertificateKeys(), 0u);
  EXPECT_TRUE(Logged(" - New root certificate change detected - action: remove (25 items)"));
  engine->CheckSettings();
  EXPECT_EQ(host.pageQuestions.size(), 6u) << "the guard's own deletions were asked about";
}

// An entry of the store whose bytes are not a certificate: no crash, and the others are
// still read and asked about.
TEST_F(NetworkPlaceTest, ABrokenCertificateEntryIsNoCrash) {
  engine->StartupCheck();
  const std::string broken =
      std::string(kUserRootCertificates) + "\\" + "0000000000000000000000000000000000000000";
  SetRawValue(HKEY_CURRENT_USER, broken, "Blob", REG_BINARY,
              std::string("\x20\0\0\0\x01\0\0\0garbage", 15));
  engine->CheckSettings();
  ASSERT_EQ(AddUserRootCertificate(kRoot2), 0);
  host.answers = {kYes};
  engine->CheckSettings();
  ASSERT_EQ(host.pageQuestions.size(), 1u);
  EXPECT_NE(host.pageQuestions[0].newValue.find(kRoot2Thumbprint), std::string::npos);
  EXPECT_FALSE(HasCertificate(kRoot2Thumbprint));
}

TEST(ConnectionSettingsText, ReadsBackWhatItShows) {
  const ConnectionSettings cases[] = {
      {0x46, 1, ConnectionSettings::kDirect, "", "", "", ""},
      {0x3C, 7, 0xF, "http=a:1;https=b:2", "*.corp;<local>", "http://p/x.pac", ""},
      {0x46, 2, 0, "(none)x", "", "", ""},
      {0x46, 2, 0x102, "", "", "", ""},
  };
  for (const ConnectionSettings& each : cases) {
    std::optional<ConnectionSettings> back = ParseConnectionText(ConnectionText(each));
    ASSERT_TRUE(back) << ConnectionText(each);
    EXPECT_EQ(back->flags, each.flags);
    EXPECT_EQ(back->proxy, each.proxy);
    EXPECT_EQ(back->bypass, each.bypass);
    EXPECT_EQ(back->pacUrl, each.pacUrl);
    std::optional<ConnectionSettings> decoded =
        DecodeConnectionSettings(EncodeConnectionSettings(each));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(EncodeConnectionSettings(*decoded), EncodeConnectionSettings(each));
  }
}

TEST(LoopbackProxy, IsToldFromAProxyElsewhere) {
  const struct {
    const char* proxy;
    bool loopback;
  } cases[] = {
      {"127.0.0.1:8080", true},
      {"http=127.0.0.1:8080;https=127.0.0.1:8080", true},
      {"https=proxy.corp:80;http=127.0.0.2:1", true},
      {"LOCALHOST:3128", true},
      {"[::1]:8888", true},
      {"http://127.0.0.1:9000", true},
      {"proxy.corp:8080", false},
      {"10.127.0.1:80", false},
      {"http=proxy.corp:80;https=proxy.corp:443", false},
      {"", false},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(IsLoopbackProxy(each.proxy), each.loopback) << each.proxy;
  }
}

// WinINet is the real one. Windows takes both options without a handle; Wine refuses
// INTERNET_OPTION_REFRESH without one (ERROR_INTERNET_INCORRECT_HANDLE_TYPE).
TEST(InternetOptions, AreTold) {
  const InternetTold told = TellInternetSettingsChanged();
  EXPECT_EQ(told.settingsChanged, 0);
  EXPECT_TRUE(told.refresh == 0 || told.refresh == 12018) << told.refresh;
}

}  // namespace
}  // namespace quillfence::test
