// The browsers' profile files as the guard reads them: a 2 MB Chromium Preferences file
// (the values at the guard's paths in one streaming pass, against the JSON library's own
// parse of the same text) and a Firefox prefs.js of 50,000 lines.
#include <cstdio>
#include <string>
#include <vector>

#include "bench.h"
#include "places/chromium_settings.h"
#include "places/firefox_prefs.h"
#include "places/firefox_settings.h"
#include "places/json_paths.h"

namespace quillfence::bench {
namespace {

// About 2 MB in the shape of a real profile: many extensions' settings, nested objects,
// arrays of numbers and strings, and the guard's values near the end.
std::string MakePreferences() {
  std::string text = "{\"extensions\":{\"settings\":{";
  // The loop stops once the text reaches 2 MiB less 4096 bytes (2,097,152 − 4,096 = 2,093,056).
  // Each entry is appended whole, so the text can pass that bound by up to one entry before the
  // closing tail is added.
  for (int i = 0; text.size() < (2u << 20) - 4096; ++i) {
    // A comma goes before every entry except the first, so the object stays valid JSON.
    if (i) text += ',';
    text += "\"ext" + std::to_string(i) +
            "abcdefghijklmnop\":{\"active_permissions\":{\"api\":[\"tabs\",\"storage\","
            "\"webRequest\"],\"explicit_host\":[\"https://*.example.com/*\"]},"
            "\"creation_flags\":38,\"from_webstore\":true,\"install_time\":\"13300000000000000\","
            "\"location\":1,\"manifest\":{\"name\":\"Extension \\u00e9 " +
            std::to_string(i) +
            "\",\"version\":\"1.2.3\",\"description\":\"Lorem ipsum dolor sit amet, "
            "consectetur\"},\"path\":\"C:\\\\Users\\\\u\\\\ext\",\"state\":1,"
            "\"weights\":[0.5,1.25,-3e2,12345678]}";
  }
  // This closes the "settings" and "extensions" objects, then appends the top-level keys after
  // them. A streaming read has to pass through every extension entry before it reaches them.
  text +=
      "}},\"homepage\":\"http://home.example/\",\"homepage_is_newtabpage\":false,"
      "\"session\":{\"restore_on_startup\":4,\"startup_urls\":[\"http://a.example/\"]},"
      "\"default_search_provider_data\":{\"template_url_data\":{\"short_name\":\"Example\","
      "\"keyword\":\"ex\",\"url\":\"https://s.example/?q={searchTerms}\"}}}";
  return text;
}

std::string MakePrefsJs() {
  std::string text = "// Mozilla User Preferences\n\n";
  for (int i = 0; i < 50000; ++i) {
    // The three kinds of line take turns: i = 0 is a string, 1 a number, 2 a flag, then the cycle
    // repeats.
    switch (i % 3) {
      case 0:
        // The string value carries escaped quotes and non-ASCII UTF-8 bytes, so the parser's
        // escape and byte handling is exercised.
        text += "user_pref(\"app.some.setting" + std::to_string(i) + "\", \"value \\\"" +
                std::to_string(i) + "\\\" caf\xC3\xA9\");\n";
        break;
      case 1:
        text +=
            "user_pref(\"app.some.number" + std::to_string(i) + "\", " + std::to_string(i) + ");\n";
        break;
      default:
        text += "user_pref(\"app.some.flag" + std::to_string(i) + "\", true);\n";
    }
  }
  // One more line comes after the 50,000 generated ones, at the very end of the text.
  text += "user_pref(\"browser.startup.homepage\", \"http://home.example/\");\n";
  return text;
}

// Each round is timed on its own, from microseconds to milliseconds (divided by 1e3). There is no
// warm-up, so the first round counts in the summary.
template <typename Run>
Stats Time(int rounds, Run run) {
  std::vector<double> samples;
  for (int i = 0; i < rounds; ++i) {
    const double start = NowUs();
    run();
    samples.push_back((NowUs() - start) / 1e3);
  }
  return Summarise(samples);
}

// The library's SAX reading with nothing done per event: the floor of any streaming read.
class Nothing final : public JsonEvents {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  // The other handlers return true so the parse goes on. This one returns false, which stops the
  // parse at the first error.
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override {
    return false;
  }
};

}  // namespace

void RunProfileSettingsBench() {
  constexpr int kRounds = 15;
  PrintHeading("6. Browser profile files (ms per file)");
  const std::string preferences = MakePreferences();
  std::vector<std::string> paths;
  // The paths are collected once, outside the timed runs, so the rounds measure only the read.
  for (const ChromiumSetting& setting : ChromiumSettings()) paths.push_back(setting.path);
  std::size_t found = 0;
  const Stats guard = Time(kRounds, [&] {
    // A failed read counts as zero values through value_or. The count is overwritten each round,
    // so the last round's count is the one printed.
    found = ValuesAtPaths(preferences, paths, kProfileFileLimits).value_or(JsonValues{}).size();
  });
  const Stats dom = Time(kRounds, [&] {
    // The volatile store keeps the parse and its result from being dropped as unused work.
    volatile bool object = nlohmann::json::parse(preferences).is_object();
    (void)object;
  });
  const Stats sax = Time(kRounds, [&] {
    Nothing nothing;
    nlohmann::json::sax_parse(preferences, &nothing);
  });
  char size[64];
  // Dividing by 1048576 (2^20) gives binary megabytes, so about 2,093,000 bytes prints as roughly
  // 2.00.
  std::snprintf(size, sizeof size, "%.2f MB, %zu values found", preferences.size() / 1048576.0,
                found);
  PrintRow(std::string("Preferences: the guard's values (") + size + ")", guard, "ms",
           Ratio(guard.median, dom.median) + " of the library's parse");
  PrintRow("Preferences: the JSON library's parse", dom, "ms");
  PrintRow("Preferences: the library's SAX read doing nothing", sax, "ms",
           Ratio(guard.median, sax.median) + " (the guard against it)");

  const std::string prefs = MakePrefsJs();
  std::vector<std::string> names;
  for (const FirefoxPref& pref : FirefoxPrefs()) names.push_back(pref.name);
  std::size_t statements = 0;
  // The count is the size of ParsePrefs' result for the wanted names, not the number of lines in
  // the file.
  const Stats firefox = Time(kRounds, [&] { statements = ParsePrefs(prefs, names).size(); });
  // Integer division truncates to whole kilobytes.
  PrintRow("prefs.js of 50,000 lines (" + std::to_string(prefs.size() / 1024) + " KB, " +
               std::to_string(statements) + " wanted)",
           firefox, "ms");
  // Flushing here makes the rows appear before any later output.
  std::fflush(stdout);
}

}  // namespace quillfence::bench
