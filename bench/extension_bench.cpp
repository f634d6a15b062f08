// The extension places' figures: an idle tick with three Chromium profiles of thirty
// extensions each and one Firefox profile against the same tick without them, and the
// parse and compare of a 2 MB Secure Preferences against the JSON library's own parse of
// the same file.
#include <cstdio>
#include <memory>

#include <nlohmann/json.hpp>

#include "bench.h"
#include "build_settings.h"
#include "engine/engine.h"
#include "places/extension_rows.h"
#include "places/json_paths.h"
#include "engine/place_watch.h"
#include "settings/file_snapshot.h"
#include "support/sandbox.h"
#include "support/scripted_host.h"

namespace quillfence::bench {
namespace {

// Each engine is timed over this many idle ticks, so each tick row has n=300.
constexpr int kTicks = 300;

// Creates every folder along the path, parent first; the search starts at index 3 to skip a drive
// root such as "C:\". For "C:\a\b" it creates "C:\a", then, once no further backslash is found,
// substr(0, npos) gives "C:\a\b". Failures such as a folder that already exists are ignored.
void MakeFolders(const std::string& path) {
  for (std::size_t slash = path.find('\\', 3);; slash = path.find('\\', slash + 1)) {
    ::CreateDirectoryA(path.substr(0, slash).c_str(), nullptr);
    if (slash == std::string::npos) return;
  }
}

// The parent folders are made first, so a file can be written several levels below a fresh
// temporary folder.
void Write(const std::string& path, const std::string& text) {
  MakeFolders(path.substr(0, path.find_last_of('\\')));
  ReplaceFileBytes(path, text);
}

// A 32-letter id of 'a's: the first letter marks the profile and the last two hold the index in
// base 16 as letters a..p. Profile 1, index 17 gives "b", 29 'a's, then "bb". Ids stay distinct
// for indexes below 256.
std::string Id(int profile, int index) {
  std::string id(32, 'a');
  id[0] = static_cast<char>('a' + profile);
  id[30] = static_cast<char>('a' + index / 16);
  id[31] = static_cast<char>('a' + index % 16);
  return id;
}

// A Secure Preferences of `extensions` entries, padded with other settings to about
// `bytes`, as a profile that has lived for a while holds.
std::string SecurePreferences(int profile, int extensions, std::size_t bytes) {
  // Each extension entry is keyed by its id, so every entry matches the "extensions.settings.*"
  // patterns used below.
  std::string json = R"({"extensions": {"settings": {)";
  for (int i = 0; i < extensions; ++i) {
    json += (i ? ", \"" : "\"") + Id(profile, i) +
            R"(": {"location": 1, "from_webstore": true, "path": ")" + Id(profile, i) +
            R"(\\1.0", "state": 1, "granted_permissions": {"api": ["tabs", "storage"]}})";
  }
  json += R"(}}, "history": [)";
  // History entries are appended while the text is still shorter than `bytes`, so the result ends
  // up at or just past that size, by at most one entry and the closing "]}".
  for (std::size_t n = 0; json.size() < bytes; ++n) {
    json += (n ? ", " : "") + std::string(R"({"url": "https://site.example/page/)") +
            std::to_string(n) + R"(", "visits": 3, "title": "A page of some length"})";
  }
  return json + "]}";
}

void WriteProfiles(const std::string& local, const std::string& roaming) {
  // Profile 0 is "Default" and the others are "Profile 1" and "Profile 2". Each gets a padded
  // Secure Preferences of 200 KB and a manifest folder for each of its 30 ids.
  for (int p = 0; p < 3; ++p) {
    const std::string folder = local + "\\Google\\Chrome\\User Data\\" +
                               (p == 0 ? std::string("Default") : "Profile " + std::to_string(p));
    Write(folder + "\\Secure Preferences", SecurePreferences(p, 30, 200 * 1024));
    Write(folder + "\\Preferences", R"({"browser": {"has_seen_welcome_page": true}})");
    for (int i = 0; i < 30; ++i) {
      Write(folder + "\\Extensions\\" + Id(p, i) + "\\1.0\\manifest.json",
            R"({"name": "Extension )" + std::to_string(i) + R"(", "version": "1.0"})");
    }
  }
  const std::string firefox = roaming + "\\Mozilla\\Firefox";
  // Path=Profiles/p with IsRelative=1 points at the profile folder written below. Its ten .xpi
  // files hold only "PK" and are listed in extensions.json.
  Write(firefox + "\\profiles.ini", "[Profile0]\nName=default\nIsRelative=1\nPath=Profiles/p\n");
  std::string addons = R"({"addons": [)";
  for (int i = 0; i < 10; ++i) {
    addons += (i ? ", " : "") + std::string(R"({"id": "a)") + std::to_string(i) +
              R"(@example.com", "type": "extension", "version": "1", "location": "app-profile"})";
    Write(firefox + "\\Profiles\\p\\extensions\\a" + std::to_string(i) + "@example.com.xpi", "PK");
  }
  Write(firefox + "\\Profiles\\p\\extensions.json", addons + "]}");
}

struct ExtensionEngine {
  test::ScriptedHost host;
  // The engine keeps a reference to its table, which therefore lives as long as it.
  std::vector<WatchedPlace> table;
  std::unique_ptr<Engine> engine;
  ExtensionEngine(clsCryptAPI2& cipher, const std::string& folder, const ProfileRoots& roots) {
    // The stock extension rows are dropped and replaced by rows built for these roots, so the two
    // engines differ only in the folders they look at.
    for (const WatchedPlace& place : WatchedPlaces()) {
      if (place.group != PlaceGroup::kExtensions) table.push_back(place);
    }
    for (WatchedPlace& place : ExtensionRows(roots)) {
      table.push_back(std::move(place));
    }
    engine = std::make_unique<Engine>(host, cipher, build::kDatabasePassword, folder, table);
    // The engines share the sandbox's record: what another engine stored is accepted.
    host.answers.assign(1000, false);
    engine->StartupCheck();
    host.answers.clear();
    host.pageQuestions.clear();
  }
};

}  // namespace

void RunExtensionBench(clsCryptAPI2& cipher, const std::string& databaseFolder) {
  PrintHeading("Extensions: idle tick with profiles / without (us per tick)");
  test::RegistrySandbox sandbox;
  test::TempDir emptyLocal, emptyRoaming, local, roaming;
  WriteProfiles(local.path(), roaming.path());
  // Both engines share one sandbox and one database folder. The "without" engine points at empty
  // temporary folders.
  ExtensionEngine without(cipher, databaseFolder, {emptyLocal.path(), emptyRoaming.path()});
  ExtensionEngine with(cipher, databaseFolder, {local.path(), roaming.path()});
  std::vector<double> withoutTicks, withTicks;
  // The two engines' ticks alternate within each round, so any slowdown in the system lands on
  // both series alike.
  for (int i = 0; i < kTicks; ++i) {
    double start = NowUs();
    without.engine->CheckSettings();
    double middle = NowUs();
    with.engine->CheckSettings();
    double end = NowUs();
    withoutTicks.push_back(middle - start);
    withTicks.push_back(end - middle);
  }
  const Stats withoutStats = Summarise(withoutTicks);
  const Stats withStats = Summarise(withTicks);
  PrintRow("tick without profiles", withoutStats, "us");
  PrintRow("tick with 3 x 30 Chromium extensions + 1 Firefox profile", withStats, "us",
           Ratio(withStats.median, withoutStats.median) + " (goal <= 1.2)");
  if (!with.host.pageQuestions.empty()) std::printf("  (the idle ticks asked questions)\n");

  PrintHeading("Extensions: a 2 MB Secure Preferences (ms)");
  // 2u << 20 is 2,097,152 bytes.
  const std::string text = SecurePreferences(0, 30, 2u << 20);
  std::vector<double> library, ours, compare;
  const std::vector<std::string> patterns = {
      "extensions.settings.*.location", "extensions.settings.*.from_webstore",
      "extensions.settings.*.path", "extensions.settings.*.state"};
  for (int i = 0; i < 20; ++i) {
    double start = NowUs();
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    double parsedAt = NowUs();
    std::optional<JsonValues> values = ValuesAtPaths(text, patterns, kProfileFileLimits);
    double extractedAt = NowUs();
    // On a parse failure the function returns early, and none of the three rows below is printed.
    if (parsed.is_discarded() || !values) {
      std::printf("  (the text did not parse)\n");
      return;
    }
    // The compare of the 30 items with a baseline of the same.
    WatchedPlace place;
    // The row uses the source of the last extension row, and the state is compared with itself, so
    // the time measured is that of a compare that finds no change.
    place.source = ExtensionRows({local.path(), roaming.path()}).back().source;
    PlaceState state;
    for (const auto& [path, value] : *values) state.items.push_back({path, value.text});
    double compareStart = NowUs();
    ComparePlace(place, 0, state, state);
    double end = NowUs();
    // Each time is taken in microseconds and divided by 1000 to give ms.
    library.push_back((parsedAt - start) / 1000);
    ours.push_back((extractedAt - parsedAt) / 1000);
    compare.push_back((end - compareStart) / 1000);
  }
  const Stats libraryStats = Summarise(library);
  const Stats oursStats = Summarise(ours);
  PrintRow("the JSON library's own parse (floor)", libraryStats, "ms");
  // The ratio is taken against the library's full parse, which is treated as the floor.
  PrintRow("streaming read of the extension entries", oursStats, "ms",
           Ratio(oursStats.median, libraryStats.median));
  PrintRow("compare with the baseline", Summarise(compare), "ms");
}

}  // namespace quillfence::bench
