// A Chromium profile's settings files: the values at a few paths, taken in one pass, from
// "Secure Preferences" where it holds them, and nothing at all from a file that cannot be
// parsed now.
#include <gtest/gtest.h>

#include <windows.h>

#include "engine/chromium_setting_files.h"
#include "engine/place_source.h"
#include "support/sandbox.h"

namespace quillfence::test {
namespace {

// The same five top-level dotted paths; the last two overlap, so one value is wanted both whole
// and at a key inside it.
const std::vector<std::string> kPaths = {"homepage", "session.restore_on_startup",
                                         "session.startup_urls",
                                         "default_search_provider_data.template_url_data",
                                         "default_search_provider_data.template_url_data.url"};

TEST(ValuesAtPaths, TakesEachPathOnceInOnePass) {
  // A byte order mark, a line comment and trailing commas must all be accepted. The nested
  // "homepage" and "restore_on_startup" under "other" and "arrays" must not match, because paths
  // count from the top only.
  const std::string text =
      "\xEF\xBB\xBF{ // a comment, and a comma before a closing bracket\n"
      "\"homepage\": \"http://h\\u00e9.example/\\\"q\\\"\",\n"
      "\"other\": {\"homepage\": \"not at the top\", \"session\": {\"restore_on_startup\": 9}},\n"
      "\"session\": {\"restore_on_startup\": 4, \"startup_urls\": [\"http://a/\", "
      "{\"x\": [1, 2.50, null, true]}, \"http://b/\",],},\n"
      "\"default_search_provider_data\": {\"template_url_data\": {\"short_name\": \"E\\n\","
      "\"url\": \"http://s.example/?q={searchTerms}\", \"nested\": {}, \"list\": []}},\n"
      "\"arrays\": [{\"homepage\": \"inside an array\"}]}";
  // Here ValuesAtPaths takes only the text and the paths, with no limits argument.
  const std::optional<SettingValues> values = ValuesAtPaths(text, kPaths);
  ASSERT_TRUE(values);
  // Strings come back unescaped, numbers as written, and arrays and objects as compact JSON that
  // keeps escapes such as \n.
  const SettingValues expected = {
      {"homepage", {SettingKind::kString, "http://h\xC3\xA9.example/\"q\""}},
      {"session.restore_on_startup", {SettingKind::kNumber, "4"}},
      {"session.startup_urls",
       {SettingKind::kArray, "[\"http://a/\",{\"x\":[1,2.50,null,true]},\"http://b/\"]"}},
      {"default_search_provider_data.template_url_data",
       {SettingKind::kObject,
        "{\"short_name\":\"E\\n\",\"url\":\"http://s.example/?q={searchTerms}\","
        "\"nested\":{},\"list\":[]}"}},
      {"default_search_provider_data.template_url_data.url",
       {SettingKind::kString, "http://s.example/?q={searchTerms}"}},
  };
  EXPECT_EQ(*values, expected);
}

TEST(ValuesAtPaths, ATextThatIsNotWholeGivesNothing) {
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "{\"a\":";
  deep += "1";
  for (int i = 0; i < 300; ++i) deep += "}";
  // Each case falls short of one whole value: cut text, an unclosed object or array, no text, an
  // extra brace, 300-deep nesting, or a NUL inside a string kept by the explicit length 30.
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
    EXPECT_FALSE(ValuesAtPaths(cases[i], kPaths)) << "case " << i;
  }
  // Large but whole: read.
  std::string large = "{\"padding\": [";
  while (large.size() < (10u << 20)) large += "\"0123456789abcdef0123456789abcdef\",";
  // The bare 0 closes the padding array after its last comma. The homepage must still be found
  // after more than 10,485,760 bytes.
  large += "0], \"homepage\": \"http://end/\"}";
  const std::optional<SettingValues> values = ValuesAtPaths(large, kPaths);
  ASSERT_TRUE(values);
  EXPECT_EQ(values->at("homepage").text, "http://end/");
}

TEST(ChromiumSettingFiles, EachPathFromSecurePreferencesWhereItHoldsIt) {
  TempDir profile;
  SourceReader reader;
  // Neither file yet: a profile with nothing set.
  std::optional<ChromiumSettingFiles> read =
      ReadChromiumSettingFiles(reader, profile.path(), kPaths);
  ASSERT_TRUE(read);
  // With neither file present, the read succeeds and yields no values.
  EXPECT_TRUE(read->values.empty());

  profile.Write("Preferences",
                "{\"homepage\": \"http://plain/\", \"session\": {\"restore_on_startup\": 1}}");
  profile.Write("Secure Preferences",
                "{\"session\": {\"restore_on_startup\": 4}, \"protection\": {\"macs\": {}}}");
  read = ReadChromiumSettingFiles(reader, profile.path(), kPaths);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->values.at("homepage").text, "http://plain/");
  EXPECT_EQ(read->values.at("session.restore_on_startup").text, "4");
  // secure lists only the paths whose value was taken from Secure Preferences. homepage came from
  // Preferences, so it is absent.
  EXPECT_EQ(read->secure, std::vector<std::string>{"session.restore_on_startup"});
  ASSERT_EQ(read->stamps.size(), 2u);
  EXPECT_TRUE(read->stamps[0].exists);

  // Either file broken: nothing, so that the caller keeps what it had.
  profile.Write("Secure Preferences", "{\"session\": {\"restore_on_startup\": 4");
  // A truncated Secure Preferences fails the whole read; it does not fall back to Preferences'
  // values.
  EXPECT_FALSE(ReadChromiumSettingFiles(reader, profile.path(), kPaths));
  profile.Write("Secure Preferences", "{}");
  ASSERT_TRUE(::DeleteFileA(profile.File("Preferences").c_str()));
  // A directory where Preferences should be also fails the read, while a missing file does not.
  ASSERT_TRUE(::CreateDirectoryA(profile.File("Preferences").c_str(), nullptr));
  EXPECT_FALSE(ReadChromiumSettingFiles(reader, profile.path(), kPaths));
  ASSERT_TRUE(::RemoveDirectoryA(profile.File("Preferences").c_str()));
}

}  // namespace
}  // namespace quillfence::test
