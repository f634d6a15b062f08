// The bytes of what the guard stores and ships, compared with fixtures written out by
// hand: a changed value name, cipher or password would leave every earlier record and
// database unreadable while all round-trip tests still pass.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <tuple>

#include "engine/record_names.h"
#include "places/watched_places.h"
#include "support/place_rows.h"
#include "engine_fixture.h"
#include "fixtures/stored_bytes.h"
#include "support/registry_values.h"
#include "win/paths.h"
#include "win/text.h"
#include "win/unique.h"

namespace quillfence::test {
namespace {

using StoredBytesTest = EngineTest;

// Both tests skip unless the build's database password equals this one, because the fixture bytes
// were enciphered with it.
constexpr char kDefaultPassword[] =
    "uden0h863klntj9z3b4z3hvnt2b0bjjw296qjxss0g2wteo9dy7ojg5sdlwyret0qkbbe15a6a7tx";

using StoredValue = std::tuple<std::string, DWORD, std::string>;  // name, type, data

// Each fixture line is hex name, decimal registry type and hex data separated by two bars; a line
// lacking either bar, such as a blank one, is skipped. A set makes order irrelevant.
std::set<StoredValue> ParseRecordFixture(const std::string& text) {
  std::set<StoredValue> values;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::size_t first = line.find('|');
    std::size_t second = line.find('|', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    values.emplace(FromHex(line.substr(0, first)),
                   static_cast<DWORD>(std::stoul(line.substr(first + 1, second - first - 1))),
                   FromHex(line.substr(second + 1)));
  }
  return values;
}

// The record is stored as UTF-16 whose characters stand for bytes through the fixed
// Windows-1252 table; the fixture holds those bytes, the same on every code page.
std::string TableBytes(std::wstring_view text) {
  std::string bytes;
  for (wchar_t c : text) {
    int byte = Windows1252Byte(c);
    // A character with no Windows-1252 byte becomes '?', so it can never match a fixture byte by
    // accident.
    bytes += static_cast<char>(byte < 0 ? '?' : byte);
  }
  return bytes;
}

// Inverse of TableBytes: each byte becomes its Windows-1252 character, so a fixture's bytes can be
// written back as the stored UTF-16.
std::wstring TableText(std::string_view bytes) {
  std::wstring text;
  for (char c : bytes) text += Windows1252Char(static_cast<unsigned char>(c));
  return text;
}

// Returns an empty set when the key cannot be opened. Enumeration stops at the first error:
// ERROR_NO_MORE_ITEMS past the last value, or ERROR_MORE_DATA for a value whose name exceeds 255
// characters or whose data exceeds 2048 bytes.
std::set<StoredValue> ValuesOf(HKEY root, const std::string& path) {
  std::set<StoredValue> values;
  UniqueHkey key;
  if (::RegOpenKeyExW(root, Widen(path).c_str(), 0, KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS) {
    return values;
  }
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];
    DWORD nameSize = 256;
    DWORD type = 0;
    BYTE data[2048];
    DWORD dataSize = sizeof data;
    if (::RegEnumValueW(key.get(), index, name, &nameSize, nullptr, &type, data, &dataSize) !=
        ERROR_SUCCESS) {
      break;
    }
    std::string bytes(reinterpret_cast<char*>(data), dataSize);
    if (type == REG_SZ) {
      // REG_SZ data is UTF-16, so dataSize bytes hold dataSize / 2 characters, mapped back to
      // table bytes; any other type is compared as raw bytes.
      bytes = TableBytes(std::wstring_view(reinterpret_cast<wchar_t*>(data), dataSize / 2));
    }
    // On return nameSize counts characters without the terminator, so the name carries no trailing
    // null.
    values.emplace(TableBytes(std::wstring_view(name, nameSize)), type, bytes);
  }
  return values;
}

// Writes one fixture value as ValuesOf would read it, creating the key if needed. REG_SZ data
// becomes table text written without a terminating null, since the size is wide.size() characters.
void SetTableValue(HKEY root, const std::string& path, const StoredValue& value) {
  UniqueHkey key;
  ASSERT_EQ(::RegCreateKeyExW(root, Widen(path).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                              key.put(), nullptr),
            ERROR_SUCCESS);
  const auto& [name, type, data] = value;
  std::wstring wide;
  const BYTE* bytes = reinterpret_cast<const BYTE*>(data.data());
  DWORD size = static_cast<DWORD>(data.size());
  if (type == REG_SZ) {
    wide = TableText(data);
    bytes = reinterpret_cast<const BYTE*>(wide.data());
    size = static_cast<DWORD>(wide.size() * sizeof(wchar_t));
  }
  ASSERT_EQ(::RegSetValueExW(key.get(), TableText(name).c_str(), 0, type, bytes, size),
            ERROR_SUCCESS);
}

// Renders a value as hex name, type and hex data for failure messages.
std::string Show(const StoredValue& value) {
  return Hex(std::get<0>(value)) + " | " + std::to_string(std::get<1>(value)) + " | " +
         Hex(std::get<2>(value));
}

TEST_F(StoredBytesTest, SavedRecordIsByteForByteTheFixture) {
  if (std::string(build::kDatabasePassword) != kDefaultPassword) {
    GTEST_SKIP() << "built with another database password";
  }
  SetPageBaseline(*engine, Page::kSearch, "http://search.example/");
  SetPageBaseline(*engine, Page::kDefault, kNone);
  SetPageBaseline(*engine, Page::kStart, "http://home.example/");
  SetAcceptedBhos(
      *engine, RegistryView::k64Bit,
      {"{0A0A0A0A-1111-2222-3333-444444444444}", "{E2E00000-1111-2222-3333-444444444444}"});
  SetAcceptedBhos(*engine, RegistryView::k32Bit, {"{0A0A0A0A-1111-2222-3333-444444444444}"});
  engine->SaveBaseline();
  const std::set<StoredValue> expected = ParseRecordFixture(kSavedRecordHex);
  // The size checks keep an unparsed fixture from turning the loops below into checks of nothing.
  ASSERT_EQ(expected.size(), 7u) << "the fixture did not parse";
  std::set<StoredValue> saved = ParseRecordFixture(kSavedRecord32Hex);
  ASSERT_EQ(saved.size(), 2u) << "the 32-bit fixture did not parse";
  // The seven shared values plus the two of the 32-bit list form the whole expected record.
  saved.insert(expected.begin(), expected.end());
  const std::set<StoredValue> stored = ValuesOf(HKEY_CURRENT_USER, kSettingsKey);
  for (const StoredValue& value : saved) {
    EXPECT_TRUE(stored.count(value)) << "not stored: " << Show(value);
  }
  // The entries of the groups beside Internet Explorer's (browser policies, extensions,
  // ...) follow under names of their own; the fixture is the record an earlier build wrote
  // and reads, which they leave byte for byte as it was.
  std::set<std::string> policyNames = {kSavedPoliciesValue};
  // Values named for groups other than Internet Explorer, and the policies value, are left out of
  // the reverse check, since the fixture does not hold them.
  for (const WatchedPlace& place : WatchedPlaces()) {
    if (place.group != PlaceGroup::kInternetExplorer) policyNames.insert(place.recordName);
  }
  for (const StoredValue& value : stored) {
    if (policyNames.count(std::get<0>(value))) continue;
    EXPECT_TRUE(saved.count(value)) << "stored, not in the fixture: " << Show(value);
  }
  // And a record of these bytes, written by an earlier version without the 32-bit list,
  // reads back as one that lacks it.
  ::RegDeleteTreeW(HKEY_CURRENT_USER, Widen(kSettingsKey).c_str());
  // Only the seven values without the 32-bit list are written back, as an earlier record would
  // hold them.
  for (const StoredValue& value : expected) {
    SetTableValue(HKEY_CURRENT_USER, kSettingsKey, value);
  }
  StoredRecord record = engine->ReadStoredRecord();
  EXPECT_TRUE(record.saved);
  EXPECT_EQ(StoredPage(record, Page::kSearch), "http://search.example/");
  EXPECT_EQ(StoredPage(record, Page::kDefault), kNone);
  EXPECT_EQ(StoredPage(record, Page::kStart), "http://home.example/");
  EXPECT_EQ(StoredBhos(record),
            (std::vector<std::string>{"{0A0A0A0A-1111-2222-3333-444444444444}",
                                      "{E2E00000-1111-2222-3333-444444444444}"}));
  EXPECT_FALSE(StoredBhos32(record).has_value());
  // With the 32-bit values added, the 32-bit list reads back too.
  for (const StoredValue& value : ParseRecordFixture(kSavedRecord32Hex)) {
    SetTableValue(HKEY_CURRENT_USER, kSettingsKey, value);
  }
  record = engine->ReadStoredRecord();
  ASSERT_TRUE(StoredBhos32(record).has_value());
  EXPECT_EQ(*StoredBhos32(record),
            (std::vector<std::string>{"{0A0A0A0A-1111-2222-3333-444444444444}"}));
}

TEST_F(StoredBytesTest, ShippedDatabaseLineIsByteForByteTheFixture) {
  if (std::string(build::kDatabasePassword) != kDefaultPassword) {
    GTEST_SKIP() << "built with another database password";
  }
  const std::string line = FromHex(kShippedBhoLineHex);
  EXPECT_EQ("Value=" + cipher.EncryptString(kShippedBhoValue, build::kDatabasePassword), line);

  std::ifstream file(ExeFolder() + "\\bholist.ini", std::ios::binary);
  ASSERT_TRUE(file) << "no bholist.ini beside the test program";
  std::stringstream content;
  content << file.rdbuf();
  const std::string text = content.str();
  std::size_t section = text.find("[0]\r\n");
  ASSERT_NE(section, std::string::npos);
  // 5 is the length of "[0]\r\n", so start is the first byte of the section's first line.
  std::size_t start = section + 5;
  // With no CRLF after the line, find returns npos and substr takes the rest of the file.
  EXPECT_EQ(text.substr(start, text.find("\r\n", start) - start), line)
      << Hex(text.substr(start, line.size()));

  Engine shipped(host, cipher, build::kDatabasePassword, ExeFolder(), WatchedPlaces());
  shipped.LoadDatabases();
  ASSERT_GT(shipped.databases().EntryCount(DatabaseKind::kBho), 0u);
  // at(0) throws when Find returns no index, so a missing entry fails the test instead of reading
  // past the end.
  EXPECT_EQ(shipped.databases().Find(DatabaseKind::kBho, kShippedBhoValue).at(0), 0u);
}

}  // namespace
}  // namespace quillfence::test
