// The values at paths of a JSON text, taken in one pass, and a Chromium profile's settings
// files read with them: each value from "Secure Preferences" where it holds the path, and
// nothing at all from a file that cannot be parsed now.
#include <gtest/gtest.h>

#include <windows.h>

#include "places/chromium_preferences.h"
#include "engine/place_source.h"
#include "support/sandbox.h"

namespace quillfence::test {
namespace {

// Five paths, each dotted from the top-level object. The last two overlap, so one pass must give
// the template_url_data object whole and also the "url" string inside it.
const std::vector<std::string> kPaths = {"homepage", "session.restore_on_startup",
                                         "session.startup_urls",
                                         "default_search_provider_data.template_url_data",
                                         "default_search_provider_data.template_url_data.url"};

TEST(ValuesAtPaths, TakesEachPathOnceInOnePass) {
  // The text opens with a UTF-8 byte order mark and holds a line comment and trailing commas, and
  // the reader must accept all of them. "homepage" and "session" also appear under "other" and
  // inside "arrays"; those must not match, since each path counts from the top.
  const std::string text =
      "\xEF\xBB\xBF{ // a comment, and a comma before a closing bracket\n"
      "\"homepage\": \"http://h\\u00e9.example/\\\"q\\\"\",\n"
      "\"other\": {\"homepage\": \"not at the top\", \"session\": {\"restore_on_startup\": 9}},\n"
      "\"session\": {\"restore_on_startup\": 4, \"startup_urls\": [\"http://a/\", "
      "{\"x\": [1, 2.50, null, true]}, \"http://b/\",],},\n"
      "\"default_search_provider_data\": {\"template_url_data\": {\"short_name\": \"E\\n\","
      "\"url\": \"http://s.example/?q={searchTerms}\", \"nested\": {}, \"list\": []}},\n"
      "\"arrays\": [{\"homepage\": \"inside an array\"}]}";
  const std::optional<JsonValues> values = ValuesAtPaths(text, kPaths, kProfileFileLimits);
  ASSERT_TRUE(values);
  const JsonValues expected = {
      {"homepage", {JsonKind::kString, "http://h\xC3\xA9.example/\"q\""}},
      {"session.restore_on_startup", {JsonKind::kNumber, "4"}},
      {"session.startup_urls",
       {JsonKind::kArray, "[\"http://a/\",{\"x\":[1,2.50,null,true]},\"http://b/\"]"}},
      {"default_search_provider_data.template_url_data",
       {JsonKind::kObject,
        "{\"short_name\":\"E\\n\",\"url\":\"http://s.example/?q={searchTerms}\","
        "\"nested\":{},\"list\":[]}"}},
      {"default_search_provider_data.template_url_data.url",
       {JsonKind::kString, "http://s.example/?q={searchTerms}"}},
  };
  EXPECT_EQ(*values, expected);
}

// "*" stands for any key or array index; a value that is an object or array is kept as
// compact JSON, also while a pattern goes on below it.
TEST(ValuesAtPaths, PatternsReachIntoArraysAndKeepWhatTheyEndAt) {
  const std::string text =
      R"({"list": ["a", {"k": [1, {"v": 2}]}, [true]], "o": {"x": {"v": 1}, "y": {"v": "p"},)"
      R"( "z": []}, "n": null, "skipped": [{"v": 3}]})";
  // list.1.k.*.v reaches only index 1, because k's first element is the number 1, which has no
  // "v". o.z is an empty array, so o.*.v finds nothing there. missing.* names an absent key and
  // adds no entry, and "skipped" is never asked for.
  const std::optional<JsonValues> values = ValuesAtPaths(
      text, {"list.*", "list.1.k.*.v", "o.*.v", "n", "missing.*"}, kProfileFileLimits);
  ASSERT_TRUE(values);
  const JsonValues expected = {
      {"list.0", {JsonKind::kString, "a"}},
      {"list.1", {JsonKind::kObject, "{\"k\":[1,{\"v\":2}]}"}},
      {"list.1.k.1.v", {JsonKind::kNumber, "2"}},
      {"list.2", {JsonKind::kArray, "[true]"}},
      {"n", {JsonKind::kNull, "null"}},
      {"o.x.v", {JsonKind::kNumber, "1"}},
      {"o.y.v", {JsonKind::kString, "p"}},
  };
  EXPECT_EQ(*values, expected);
}

TEST(ValuesAtPaths, ATextThatIsNotWholeGivesNothing) {
  // This builds 300 objects nested inside one another around a single number; case 4 expects that
  // depth to be refused under kProfileFileLimits.
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "{\"a\":";
  deep += "1";
  for (int i = 0; i < 300; ++i) deep += "}";
  // No case is one whole value. Case 0 is cut inside a key, 1 is an unclosed object, 2 is no text,
  // 3 has an extra closing brace, 4 is nested too deep, 5 holds a NUL byte inside a string (the
  // length 30 keeps the NUL and "evil" in the text), and 6 is an unclosed top-level array.
  const std::string cases[] = {
      /* 0 */ "{\"homepage\": \"http://a/\", \"session\": {\"restore_on_sta",
      /* 1 */ "{\"homepage\": \"http://a/\"",
      /* 2 */ "",
      /* 3 */ "{\"homepage\": \"http://a/\"}}",
      /* 4 */ deep,
      /* 5 */ std::string("{\"homepage\": \"http://a/\0evil\"}", 30),
      /* 6 */ "[\"homepage\"",
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_FALSE(ValuesAtPaths(cases[i], kPaths, kProfileFileLimits)) << "case " << i;
  }
  // Large but whole: read.
  std::string large = "{\"padding\": [";
  while (large.size() < (10u << 20)) large += "\"0123456789abcdef0123456789abcdef\",";
  // The padding's last comma is closed by a bare 0, so the text stays valid. With more than 10u <<
  // 20 = 10,485,760 bytes of padding before it, the homepage must still be found.
  large += "0], \"homepage\": \"http://end/\"}";
  const std::optional<JsonValues> values = ValuesAtPaths(large, kPaths, kProfileFileLimits);
  ASSERT_TRUE(values);
  EXPECT_EQ(values->at("homepage").text, "http://end/");
}

TEST(ChromiumPreferences, EachPathFromSecurePreferencesWhereItHoldsIt) {
  TempDir profile;
  SourceReader reader;
  // Neither file yet: a profile with nothing set.
  std::optional<ChromiumPreferences> read = ReadChromiumPreferences(reader, profile.path(), kPaths);
  ASSERT_TRUE(read);
  // Missing files are not a failure: the read succeeds with no values and both exists flags false.
  EXPECT_TRUE(read->values.empty());
  EXPECT_FALSE(read->secureExists);
  EXPECT_FALSE(read->preferencesExists);

  profile.Write("Preferences",
                "{\"homepage\": \"http://plain/\", \"session\": {\"restore_on_startup\": 1}}");
  profile.Write("Secure Preferences",
                "{\"session\": {\"restore_on_startup\": 4}, \"protection\": {\"macs\": {}}}");
  read = ReadChromiumPreferences(reader, profile.path(), kPaths);
  ASSERT_TRUE(read);
  // Secure Preferences' restore_on_startup 4 replaces Preferences' 1. homepage, absent from Secure
  // Preferences, comes from Preferences, and "protection" is not among the paths.
  EXPECT_EQ(read->values, (JsonValues{{"homepage", {JsonKind::kString, "http://plain/"}},
                                      {"session.restore_on_startup", {JsonKind::kNumber, "4"}}}));
  EXPECT_TRUE(read->secureExists);
  EXPECT_TRUE(read->preferencesExists);
  // There is one stamp per file, and ChromiumPreferencesStamps on its own must give the same
  // stamps as the full read of the unchanged files.
  ASSERT_EQ(read->stamps.size(), 2u);
  EXPECT_TRUE(read->stamps[0].exists);
  EXPECT_EQ(read->stamps, ChromiumPreferencesStamps(reader, profile.path()));

  // Either file broken: nothing, so that the caller keeps what it had.
  profile.Write("Secure Preferences", "{\"session\": {\"restore_on_startup\": 4");
  // An unfinished Secure Preferences makes the whole read fail, rather than leaving Preferences'
  // values alone.
  EXPECT_FALSE(ReadChromiumPreferences(reader, profile.path(), kPaths));
  profile.Write("Secure Preferences", "{}");
  ASSERT_TRUE(::DeleteFileA(profile.File("Preferences").c_str()));
  // Preferences is replaced by a directory of the same name. A path that exists but cannot be read
  // as a file fails the read, unlike a path that is missing.
  ASSERT_TRUE(::CreateDirectoryA(profile.File("Preferences").c_str(), nullptr));
  EXPECT_FALSE(ReadChromiumPreferences(reader, profile.path(), kPaths));
  ASSERT_TRUE(::RemoveDirectoryA(profile.File("Preferences").c_str()));
}

// Secure Preferences wins where both files hold a concrete path; a pattern's other paths
// come from whichever file holds them.
TEST(ChromiumPreferences, SecurePreferencesWinAndPatternsMatch) {
  TempDir profile;
  profile.Write("Secure Preferences", R"({"a": {"x": {"v": 1}}, "list": ["s0", "s1"]})");
  profile.Write("Preferences", R"({"a": {"x": {"v": 2}, "y": {"v": "p"}}, "b": true})");
  SourceReader reader;
  std::optional<ChromiumPreferences> read =
      ReadChromiumPreferences(reader, profile.path(), {"a.*.v", "list.*", "b", "missing.*"});
  ASSERT_TRUE(read);
  // a.x.v is in both files, and Secure Preferences' 1 wins over Preferences' 2. a.y.v and b exist
  // only in Preferences and come from there. list.* expands only where "list" exists, in Secure
  // Preferences.
  EXPECT_EQ(read->values, (JsonValues{{"a.x.v", {JsonKind::kNumber, "1"}},
                                      {"a.y.v", {JsonKind::kString, "p"}},
                                      {"b", {JsonKind::kBoolean, "true"}},
                                      {"list.0", {JsonKind::kString, "s0"}},
                                      {"list.1", {JsonKind::kString, "s1"}}}));
}

}  // namespace
}  // namespace quillfence::test
