// Reading the extensions that policies force: force-install list items and the
// ExtensionSettings JSON, including text that is broken or hostile.
#include <gtest/gtest.h>
#include <windows.h>
#include <psapi.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "places/extensions.h"

namespace quillfence::test {
namespace {

constexpr char kIdA[] = "abcdefghijklmnopabcdefghijklmnop";
constexpr char kIdB[] = "ponmlkjihgfedcbaponmlkjihgfedcba";
constexpr char kStoreUrl[] = "https://clients2.google.com/service/update2/crx";

std::string Show(const std::optional<std::vector<ForcedExtension>>& forced) {
  if (!forced) return "(not JSON)";
  std::string text = "[";
  for (const ForcedExtension& extension : *forced) {
    text += "{" + extension.id + " | " + extension.updateUrl + "}";
  }
  return text + "]";
}

TEST(ExtensionId, ThirtyTwoLettersAToP) {
  struct Case {
    std::string text;
    bool id;
  } cases[] = {
      /* 0 */ {kIdA, true},
      /* 1 */ {kIdB, true},
      /* 2 */ {std::string(32, 'p'), true},
      /* 3 */ {std::string(31, 'a'), false},
      /* 4 */ {std::string(33, 'a'), false},
      /* 5 */ {std::string(31, 'a') + "q", false},
      /* 6 */ {std::string(31, 'a') + "A", false},
      /* 7 */ {std::string(31, 'a') + "1", false},
      /* 8 */ {"", false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    EXPECT_EQ(IsExtensionId(cases[i].text), cases[i].id) << cases[i].text;
  }
}

TEST(ForcelistItem, IdentifierAndUpdateUrl) {
  struct Case {
    std::string item;
    std::string id;
    std::string url;
  } cases[] = {
      /* 0 */ {std::string(kIdA) + ";" + kStoreUrl, kIdA, kStoreUrl},
      /* 1 */ {kIdA, kIdA, ""},
      /* 2 */
      {std::string(" ") + kIdA + " ; https://u.example/x.xml ", kIdA, "https://u.example/x.xml"},
      /* 3 */ {";https://u.example/", "", "https://u.example/"},
      /* 4 */
      {std::string(kIdA) + ";https://u.example/?a=1;b=2", kIdA, "https://u.example/?a=1;b=2"},
      /* 5 */ {"", "", ""},
      /* 6 */ {"not an id;", "not an id", ""},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    ForcedExtension parsed = ParseForcelistItem(cases[i].item);
    EXPECT_EQ(parsed.id, cases[i].id);
    EXPECT_EQ(parsed.updateUrl, cases[i].url);
  }
}

TEST(ExtensionSettings, ForcedEntries) {
  const std::string a = kIdA;
  const std::string b = kIdB;
  struct Case {
    std::string json;
    std::string expected;
  } cases[] = {
      /* 0 */ {"{}", "[]"},
      /* 1 */
      {"{\"" + a + "\": {\"installation_mode\": \"force_installed\", \"update_url\": \"" +
           kStoreUrl + "\"}}",
       "[{" + a + " | " + kStoreUrl + "}]"},
      /* 2 */
      {"{\"" + a + "\": {\"installation_mode\": \"normal_installed\"}}", "[{" + a + " | }]"},
      /* 3 */
      {"{\"" + a + "\": {\"installation_mode\": \"allowed\"}, \"" + b +
           "\": {\"installation_mode\": \"blocked\"}}",
       "[]"},
      /* 4 */
      {"{\"*\": {\"installation_mode\": \"blocked\", \"blocked_install_message\": \"no\"}, \"" + b +
           "\": {\"update_url\": \"https://u.example/\", \"installation_mode\": "
           "\"force_installed\"}}",
       "[{" + b + " | https://u.example/}]"},
      // Several identifiers under one key.
      /* 5 */
      {"{\"" + a + "," + b + "\": {\"installation_mode\": \"force_installed\"}}",
       "[{" + a + " | }{" + b + " | }]"},
      // A key given twice counts as its last occurrence.
      /* 6 */
      {"{\"" + a + "\": {\"installation_mode\": \"force_installed\"}, \"" + a +
           "\": {\"installation_mode\": \"blocked\"}}",
       "[]"},
      /* 7 */
      {"{\"" + a + "\": {\"installation_mode\": \"blocked\"}, \"" + a +
           "\": {\"installation_mode\": \"force_installed\"}}",
       "[{" + a + " | }]"},
      // Firefox names its add-ons freely and gives an install URL.
      /* 8 */
      {"{\"helper@addons.example\": {\"installation_mode\": \"force_installed\", "
       "\"install_url\": \"https://addons.example/helper.xpi\"}}",
       "[{helper@addons.example | https://addons.example/helper.xpi}]"},
      // Other fields of any shape are passed over.
      /* 9 */
      {"{\"" + a +
           "\": {\"runtime_blocked_hosts\": [\"*://*.example\", [1, {\"x\": null}]], "
           "\"n\": -1.5e3, \"t\": true, \"f\": false, \"o\": {\"installation_mode\": \"blocked\"}, "
           "\"installation_mode\": \"force_installed\", \"toolbar_pin\": \"force_pinned\"}}",
       "[{" + a + " | }]"},
      // What the browsers accept beyond the standard: comments, trailing commas.
      /* 10 */
      {"{ /* forced */ \"" + a +
           "\" : // by the admin\n {\"installation_mode\": \"force_installed\",},}",
       "[{" + a + " | }]"},
      // Escapes, also in the mode.
      /* 11 */
      {"{\"\\u0061bcdefghijklmnopabcdefghijklmnop\": {\"installation_mode\": "
       "\"force\\u005finstalled\", \"update_url\": \"https:\\/\\/u.example\\/\\u00e9\"}}",
       "[{" + a + " | https://u.example/\xC3\xA9}]"},
      /* 12 */
      {"\xEF\xBB\xBF \r\n\t{\"" + a + "\": {\"installation_mode\": \"force_installed\"}}\r\n",
       "[{" + a + " | }]"},
      // An entry that is no object forces nothing.
      /* 13 */ {"{\"" + a + "\": \"force_installed\", \"" + b + "\": [1, 2]}", "[]"},
      // A surrogate pair is one character.
      /* 14 */
      {"{\"\\ud83d\\ude00x\": {\"installation_mode\": \"force_installed\"}}",
       "[{\xF0\x9F\x98\x80x | }]"},
      // Commas and brackets inside strings and comments stay as they are.
      /* 15 */
      {"{\"" + a +
           "\": {\"installation_mode\": \"force_installed\", \"update_url\": \"u?q=,}\"} "
           "/* ,} */, // ,]\n}",
       "[{" + a + " | u?q=,}}]"},
      /* 16 */
      {"{\"" + a +
           "\": {\"update_url\": \"u\\\",}\", \"installation_mode\": \"force_installed\",}}",
       "[{" + a + " | u\",}}]"},
      // The library takes a NUL outside a string for the end of the text.
      /* 17 */
      {"{\"" + a + "\": {\"installation_mode\": \"force_installed\"}}" + std::string(1, '\0') +
           "{\"" + b + "\": {\"installation_mode\": \"force_installed\"}}",
       "[{" + a + " | }]"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    EXPECT_EQ(Show(ForceInstalledExtensions(cases[i].json)), cases[i].expected) << cases[i].json;
  }
}

TEST(ExtensionSettings, MalformedTextIsNoJson) {
  const std::string forced = "{\"installation_mode\": \"force_installed\"}";
  const std::string cases[] = {
      /* 0 */ "",
      /* 1 */ "   ",
      /* 2 */ "[]",
      /* 3 */ "null",
      /* 4 */ "\"text\"",
      /* 5 */ "{\"a\":}",
      /* 6 */ "{\"a\" " + forced + "}",
      /* 7 */ "{\"a\": " + forced,
      /* 8 */ "{\"a\": " + forced + "} trailing",
      /* 9 */ "{\"a\": \"\\q\"}",
      /* 10 */ "{\"a\": \"\\u12\"}",
      /* 11 */ "{\"a\": \"unterminated}",
      /* 12 */ "{ /* unclosed comment",
      /* 13 */ "{a: 1}",
      /* 14 */ "{\"a\": " + forced + " \"b\": " + forced + "}",
      /* 15 */ "{\"a\": [1 2]}",
      /* 16 */ "{\"a\": {\"installation_mode\": force_installed}}",
      /* 17 */ "{,}",
      /* 18 */ std::string("{\"a\": \"\0\"", 9),
      // A comma that follows no value.
      /* 19 */ "{\"a\": [1,,]}",
      /* 20 */ "{\"a\": " + forced + ",,}",
      /* 21 */ "{\"a\":,}",
      // Refused by the library where the reader before took them: a lone surrogate, as an
      // escape or in the three bytes that carry one read from the registry; bytes that are
      // not UTF-8; a number beyond a double.
      /* 22 */ "{\"\\ud800x\": " + forced + "}",
      /* 23 */ "{\"\xED\xA0\x80\": " + forced + "}",
      /* 24 */ "{\"\xFF\": " + forced + "}",
      /* 25 */ "{\"a\": 1e999, \"b\": " + forced + "}",
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    EXPECT_EQ(Show(ForceInstalledExtensions(cases[i])), "(not JSON)");
  }
}

// Nesting far deeper than any settings text ends in a refusal, not in a stack overflow.
TEST(ExtensionSettings, DeepNestingIsRefused) {
  const std::size_t depth = 200000;
  const std::string cases[] = {
      "{\"a\": " + std::string(depth, '['),
      "{\"a\": " + std::string(depth, '[') + std::string(depth, ']') + "}",
      [&] {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":";
        return text;
      }(),
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    EXPECT_EQ(Show(ForceInstalledExtensions(cases[i])), "(not JSON)");
  }
  // A moderate depth, as real settings might use, is read.
  std::string nested = "{\"" + std::string(kIdA) + "\": {\"x\": " + std::string(20, '[') +
                       std::string(20, ']') + ", \"installation_mode\": \"force_installed\"}}";
  EXPECT_EQ(Show(ForceInstalledExtensions(nested)), "[{" + std::string(kIdA) + " | }]");
}

// Every cut of a valid text, and seeded random damage to it, gives an answer.
TEST(ExtensionSettings, DamagedTextNeverHangs) {
  const std::string valid =
      "{\"*\": {\"installation_mode\": \"allowed\"}, \"" + std::string(kIdA) +
      "\": {\"installation_mode\": \"force_installed\", \"update_url\": \"https://u.example/\", "
      "\"hosts\": [\"a\", {\"b\": [true, false, null, -1.5e+3]}]}, /* c */ \"" +
      std::string(kIdB) + "\": {\"installation_mode\": \"normal_installed\"}}";
  ASSERT_EQ(ForceInstalledExtensions(valid)->size(), 2u);
  for (std::size_t cut = 0; cut < valid.size(); ++cut) {
    auto forced = ForceInstalledExtensions(valid.substr(0, cut));
    EXPECT_FALSE(forced.has_value()) << "cut at " << cut;
  }
  std::mt19937 random(14);
  for (int round = 0; round < 20000; ++round) {
    std::string damaged = valid;
    int changes = 1 + static_cast<int>(random() % 4);
    for (int k = 0; k < changes; ++k) {
      std::size_t at = random() % damaged.size();
      damaged[at] = static_cast<char>(random() % 256);
    }
    auto forced = ForceInstalledExtensions(damaged);
    if (!forced) continue;
    for (const ForcedExtension& extension : *forced) {
      EXPECT_FALSE(extension.id.empty()) << "round " << round;
    }
  }
}

// Identifiers "a" to "p" over and over, joined by commas: one key that names count of them.
std::string IdList(std::size_t count) {
  std::string ids;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) ids += ',';
    ids += static_cast<char>('a' + i % 16);
  }
  return ids;
}

std::string ForcedMember(const std::string& key, const std::string& url = "") {
  std::string member = "\"" + key + "\": {\"installation_mode\": \"force_installed\"";
  if (!url.empty()) member += ", \"update_url\": \"" + url + "\"";
  return member + "}";
}

std::string SettingsText(const std::vector<std::string>& members) {
  std::string text = "{";
  for (const std::string& member : members) {
    if (text.size() > 1) text += ", ";
    text += member;
  }
  return text + "}";
}

// How far the process's peak working set rose above its working set while read ran. A
// peak that an earlier test left higher makes the figure larger than the read's own, never
// smaller.
std::size_t PeakGrowth(const std::function<void()>& read) {
  PROCESS_MEMORY_COUNTERS before{};
  EXPECT_TRUE(::GetProcessMemoryInfo(::GetCurrentProcess(), &before, sizeof before));
  read();
  PROCESS_MEMORY_COUNTERS after{};
  EXPECT_TRUE(::GetProcessMemoryInfo(::GetCurrentProcess(), &after, sizeof after));
  return after.PeakWorkingSetSize > before.WorkingSetSize
             ? after.PeakWorkingSetSize - before.WorkingSetSize
             : 0;
}

// Texts made to cost the reader much. Each is read within a small budget of memory, and
// one past a bound reads as not JSON, so that its change is shown as the text itself.
TEST(ExtensionSettings, HostileTextStaysWithinBounds) {
  const std::size_t cap = kMaxForcedExtensions;
  const std::string longUrl = "https://u.example/" + std::string(2048 - 18, 'x');
  auto padded = [](std::size_t size) {
    std::string text = SettingsText({ForcedMember(kIdA)});
    return text + std::string(size - text.size(), ' ');
  };
  auto nested = [](std::size_t depth) {
    // The root object and the entry are two levels; arrays make the rest.
    return "{\"" + std::string(kIdA) + "\": {\"x\": " + std::string(depth - 2, '[') +
           std::string(depth - 2, ']') + ", \"installation_mode\": \"force_installed\"}}";
  };
  std::vector<std::string> repeated;
  for (int i = 0; i < 15000; ++i) repeated.push_back(ForcedMember("k" + std::to_string(i % 500)));
  struct Case {
    std::string json;
    std::optional<std::size_t> entries;  // nullopt: read as not JSON
    std::string first;                   // the first entry's identifier, when it matters
  } cases[] = {
      // 25,000 identifiers in one key, a 50 KB text.
      /* 0 */ {SettingsText({ForcedMember(IdList(25000))}), std::nullopt, ""},
      /* 1 */ {SettingsText({ForcedMember(IdList(cap))}), cap, "a"},
      /* 2 */ {SettingsText({ForcedMember(IdList(cap + 1))}), std::nullopt, ""},
      /* 3 */
      {SettingsText({ForcedMember(IdList(cap / 2)), ForcedMember("x," + IdList(cap / 2))}),
       std::nullopt, ""},
      // A key given twice counts once.
      /* 4 */
      {SettingsText({ForcedMember(IdList(cap)), ForcedMember(IdList(cap))}), cap, "a"},
      // The URL of a key stands beside each of its identifiers.
      /* 5 */ {SettingsText({ForcedMember(IdList(cap), longUrl)}), std::nullopt, ""},
      /* 6 */ {SettingsText({ForcedMember(IdList(500), longUrl)}), 500, "a"},
      /* 7 */ {padded(kMaxExtensionSettingsBytes), 1, kIdA},
      /* 8 */ {padded(kMaxExtensionSettingsBytes + 1), std::nullopt, ""},
      /* 9 */ {nested(kMaxExtensionSettingsDepth), 1, kIdA},
      /* 10 */ {nested(kMaxExtensionSettingsDepth + 1), std::nullopt, ""},
      // 500 keys given 30 times each: each counts at its last place.
      /* 11 */ {SettingsText(repeated), 500, "k0"},
  };
  constexpr std::size_t kBudget = 32u << 20;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i << " (" << cases[i].json.size() << " bytes)");
    std::optional<std::vector<ForcedExtension>> forced;
    std::size_t growth = PeakGrowth([&] { forced = ForceInstalledExtensions(cases[i].json); });
    EXPECT_LE(growth, kBudget);
    EXPECT_EQ(forced.has_value(), cases[i].entries.has_value())
        << (forced ? forced->size() : 0) << " entries";
    if (!forced || !cases[i].entries) continue;
    EXPECT_EQ(forced->size(), *cases[i].entries);
    if (!forced->empty()) {
      EXPECT_EQ(forced->front().id, cases[i].first);
    }
  }
}

TEST(ExtensionSettings, AddedExtensionsByIdentifier) {
  std::vector<ForcedExtension> before = {{kIdA, "https://a.example/"}};
  std::vector<ForcedExtension> after = {
      {kIdA, "https://other.example/"}, {kIdB, "https://b.example/"}, {kIdB, ""}};
  std::vector<ForcedExtension> added = AddedExtensions(before, after);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].id, kIdB);
  EXPECT_EQ(added[0].updateUrl, "https://b.example/");
  EXPECT_TRUE(AddedExtensions(after, before).empty());
}

}  // namespace
}  // namespace quillfence::test
