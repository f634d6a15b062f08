/*
 * Lists the extensions of every profile of one Chromium browser as keyed items, one per profile
 * and extension ID, and describes and undoes their changes. ReadProfile takes each ID from the
 * profile's preferences entries, reads the installed manifest.json and the messages of up to three
 * locales for the name, version and takeovers, and builds the item text that OnlyVersionChanged
 * later parses. What a profile yielded is kept in known_ by the stamps of its files, and a profile
 * never read whole is kept in failed_, so unchanged files are not read again. Describe takes its
 * fields from the kept facts, and Undo hands the undo to the browser.
 */
#include "places/chromium_extensions.h"

#include <windows.h>

#include <algorithm>
#include <cctype>

#include "places/chromium_settings.h"
#include "engine/names.h"
#include "settings/browser_actions.h"

namespace quillfence {
namespace {

// ReadProfile cuts this prefix off each path to get the extension ID between it and the next dot.
constexpr char kSettingsPrefix[] = "extensions.settings.";
// Only these fields of each entry are read; the star stands where each entry's extension ID sits.
const std::vector<std::string> kSettingsPatterns = {"extensions.settings.*.location",
                                                    "extensions.settings.*.from_webstore",
                                                    "extensions.settings.*.path",
                                                    "extensions.settings.*.state",
                                                    "extensions.settings.*.disable_reasons",
                                                    "extensions.settings.*.current_locale",
                                                    "extensions.settings.*.manifest.name"};

const std::vector<std::string> kManifestPatterns = {
    "name",
    "version",
    "default_locale",
    "chrome_settings_overrides.homepage",
    "chrome_settings_overrides.search_provider.search_url",
    "chrome_settings_overrides.startup_pages.*",
    "chrome_url_overrides.newtab"};

// The cast to unsigned char keeps tolower defined for bytes above 127.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// "__MSG_name__" from the messages (keys in any letter case), or the text as it is.
std::string Localised(const std::string& text, const JsonValues& messages) {
  // "__MSG_" and the trailing "__" make 8 characters, so a shorter or equal text has no key. For
  // "__MSG_appName__" (15 characters) the key is substr(6, 7), "appName", looked up as
  // "appname.message".
  if (text.size() <= 8 || text.rfind("__MSG_", 0) != 0 || !text.ends_with("__")) return text;
  const std::string key = Lower(text.substr(6, text.size() - 8)) + ".message";
  // Each path is lowered before comparing, so the search is linear.
  for (const auto& [path, value] : messages) {
    if (Lower(path) == key) return value.text;
  }
  return text;
}

// A name of the extension's own files, which a hostile entry could make climb out.
bool SafePart(const std::string& path) {
  // A colon (drive or stream), a leading separator or any ".." part rejects the name. The loop
  // runs while start <= size so that the last part, empty after a trailing separator, is also
  // checked; "a/../b" fails, "1.0_0" passes.
  if (path.empty() || path.find(':') != std::string::npos || path.front() == '\\' ||
      path.front() == '/') {
    return false;
  }
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("\\/", start);
    if (end == std::string::npos) end = path.size();
    if (end - start == 2 && path.compare(start, 2, "..") == 0) return false;
    start = end + 1;
  }
  return true;
}

std::string Field(const JsonValues& values, const std::string& id, const char* field) {
  // Missing fields give an empty string, which callers treat as absent.
  auto it = values.find(kSettingsPrefix + id + "." + field);
  return it == values.end() ? std::string() : it->second.text;
}

}  // namespace

std::string UserLanguage() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  const LCID lcid = MAKELCID(::GetUserDefaultUILanguage(), SORT_DEFAULT);
  // A zero or negative result from LCIDToLocaleName gives an empty language.
  if (::LCIDToLocaleName(lcid, name, LOCALE_NAME_MAX_LENGTH, 0) <= 0) return {};
  std::string locale;
  for (const wchar_t* c = name; *c; ++c) {
    // Any non-ASCII character gives an empty language rather than a narrowed, altered name.
    if (*c > 0x7f) return {};
    locale += static_cast<char>(*c);
  }
  return locale;
}

std::vector<std::string> LocaleFallbacks(const std::vector<std::string>& preferred) {
  // Chromium names locale folders with an underscore ("en_US") and falls back from a
  // regional locale to its language.
  std::vector<std::string> folders;
  // Empty names, names SafePart rejects and repeats are skipped.
  auto add = [&](const std::string& folder) {
    if (!folder.empty() && SafePart(folder) &&
        std::find(folders.begin(), folders.end(), folder) == folders.end()) {
      folders.push_back(folder);
    }
  };
  // {"fr-CA", "", "fr"} gives "fr_CA", then "fr"; the empty entry and the second "fr" add nothing.
  // A locale without an underscore yields itself twice, and the repeat is dropped.
  for (std::string locale : preferred) {
    std::replace(locale.begin(), locale.end(), '-', '_');
    add(locale);
    add(locale.substr(0, locale.find('_')));
  }
  return folders;
}

bool ExtensionDisabled(const std::string& state, const std::string& disableReasons) {
  // Older builds write state 0 for a disabled extension; builds from 150 on write no state,
  // and disable_reasons instead: a list of reasons (gone when enabled again), or in builds
  // before that a number of bits.
  if (state == "0") return true;
  // "[]" and "0" mean no reasons; any other value, such as "[1]" or "2", counts as disabled.
  if (disableReasons.empty() || disableReasons == "[]" || disableReasons == "0") return false;
  return true;
}

std::string ExtensionOrigin(const std::string& location, bool fromWebStore) {
  // The browser's numbers for where an extension was installed from.
  if (location == "1") return fromWebStore ? "web store" : "side-loaded";
  if (location == "2" || location == "6") return "side-loaded";
  if (location == "3") return "registry";
  if (location == "4" || location == "8") return "unpacked";
  if (location == "7" || location == "9") return "policy";
  // 5 and 10 give empty, and ReadProfile skips such entries; a number not listed is shown as it
  // stands.
  if (location == "5" || location == "10") return {};
  return "unknown (" + location + ")";
}

bool OnlyVersionChanged(const PlaceChange& change) {
  if (!change.itemChanged) return false;
  // The text is "<name> <version>, from <origin>[...]": the version is the word before
  // the last ", from ", and starts with a digit.
  auto withoutVersion = [](const std::string& text) -> std::optional<std::string> {
    // For "Notes 1.0, from web store" the word before ", from " is "1.0", and removing it leaves
    // "Notes, from web store". A text whose word there does not start with a digit, or that has no
    // ", from ", is not an update, nor is any change where only one side parses.
    const std::size_t from = text.rfind(", from ");
    if (from == std::string::npos) return std::nullopt;
    const std::size_t space = text.rfind(' ', from);
    if (space == std::string::npos || space + 1 >= from) return std::nullopt;
    const char first = text[space + 1];
    if (first < '0' || first > '9') return std::nullopt;
    return text.substr(0, space) + text.substr(from);
  };
  const std::optional<std::string> before = withoutVersion(change.oldValue);
  const std::optional<std::string> after = withoutVersion(change.newValue);
  return before && after && *before == *after;
}

std::string HostOf(const std::string& url) {
  std::size_t start = url.find("://");
  if (start == std::string::npos) return url;
  start += 3;
  std::size_t end = url.find_first_of("/?#", start);
  std::string host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  std::size_t at = host.rfind('@');
  if (at != std::string::npos) host = host.substr(at + 1);
  return host.empty() ? url : host;
}

std::string DefaultLocaleOf(const std::string& manifest) {
  // A manifest that cannot be parsed gives an empty locale, like one that names none.
  std::optional<JsonValues> values = ValuesAtPaths(manifest, {"default_locale"}, kManifestLimits);
  if (!values) return {};
  auto it = values->find("default_locale");
  return it == values->end() ? std::string() : it->second.text;
}

std::optional<ManifestFacts> ReadManifest(const std::string& manifest,
                                          const std::string& messagesText) {
  // An empty messages text is skipped by the other overload, so this holds for a manifest with no
  // messages.
  return ReadManifest(manifest, std::vector<std::string>{messagesText});
}

std::optional<ManifestFacts> ReadManifest(const std::string& manifest,
                                          const std::vector<std::string>& messageTexts) {
  std::optional<JsonValues> values = ValuesAtPaths(manifest, kManifestPatterns, kManifestLimits);
  // A manifest that cannot be parsed gives no facts at all; a messages file that cannot be parsed
  // is skipped.
  if (!values) return std::nullopt;
  std::vector<JsonValues> messages;
  for (const std::string& text : messageTexts) {
    if (text.empty()) continue;
    std::optional<JsonValues> read = ValuesAtPaths(text, {"*.message"}, kManifestLimits);
    if (read) messages.push_back(std::move(*read));
  }
  // A message missing from the first locale is taken from the next, as the browser does.
  auto localised = [&](const std::string& text) {
    for (const JsonValues& locale : messages) {
      const std::string found = Localised(text, locale);
      // Localised returns its input unchanged when a locale lacks the key, so a different result
      // means this locale held it.
      if (found != text) return found;
    }
    return text;
  };
  auto get = [&](const std::string& path) {
    auto it = values->find(path);
    return it == values->end() ? std::string() : localised(it->second.text);
  };
  ManifestFacts facts;
  facts.name = get("name");
  facts.version = get("version");
  std::vector<std::string> parts;
  const std::string search = get("chrome_settings_overrides.search_provider.search_url");
  if (!search.empty()) parts.push_back("search engine " + HostOf(search));
  const std::string home = get("chrome_settings_overrides.homepage");
  if (!home.empty()) parts.push_back("home page " + home);
  std::string startup;
  // Every start-up page is localised and joined with spaces, in the order the values are held.
  for (const auto& [path, value] : *values) {
    if (path.rfind("chrome_settings_overrides.startup_pages.", 0) != 0) continue;
    startup += (startup.empty() ? "" : " ") + localised(value.text);
  }
  if (!startup.empty()) parts.push_back("start-up pages " + startup);
  const std::string newTab = get("chrome_url_overrides.newtab");
  if (!newTab.empty()) parts.push_back("new tab page " + newTab);
  for (const std::string& part : parts) {
    facts.takesOver += (facts.takesOver.empty() ? "" : ", ") + part;
  }
  return facts;
}

// browser_ is held by reference, so the ProfileBrowser passed in must outlive this source.
ChromiumExtensionsSource::ChromiumExtensionsSource(const ProfileBrowser& browser,
                                                   ProfileRoots roots)
    : browser_(browser), roots_(std::move(roots)) {}

std::optional<std::vector<NamedValue>> ChromiumExtensionsSource::ReadProfile(
    SourceReader& reader, const BrowserProfile& profile) const {
  const std::string extensions = JoinPath(profile.folder, "Extensions");
  // The idle check looks at stamps only: the two files, and the folder of the installed
  // extensions, whose names change when one is added.
  std::vector<FileStamp> stamps = ChromiumPreferencesStamps(reader, profile.folder);
  stamps.push_back(StampOf(extensions));
  auto known = known_.find(profile.folder);
  // Unchanged stamps return the kept items without reading any file.
  if (known != known_.end() && known->second.stamps == stamps) return known->second.items;
  auto failed = failed_.find(profile.folder);
  // A profile that never read whole is tried again only when a stamp differs from the failed one.
  if (known == known_.end() && failed != failed_.end() && failed->second == stamps) {
    return std::nullopt;
  }
  // For a profile never read, the stamps are recorded as failed and no items are given; for one
  // read before, the old items stand in.
  auto keep = [&]() -> std::optional<std::vector<NamedValue>> {
    if (known == known_.end()) {
      failed_[profile.folder] = stamps;
      return std::nullopt;
    }
    // Tried again when a stamp changes.
    known->second.stamps = stamps;
    return known->second.items;
  };

  std::optional<ChromiumPreferences> preferences =
      ReadChromiumPreferences(reader, profile.folder, kSettingsPatterns);
  // Unreadable preferences keep what was known.
  if (!preferences) return keep();
  // A file the browser replaces may be missing for a moment: that is no removal.
  if (known != known_.end() &&
      ((known->second.secureExists && !preferences->secureExists) ||
       (known->second.preferencesExists && !preferences->preferencesExists))) {
    return keep();
  }

  // An ID is added when it differs from the previous path's ID, so paths of one ID that follow one
  // another give it once.
  std::vector<std::string> ids;
  const std::size_t prefix = std::char_traits<char>::length(kSettingsPrefix);
  for (const auto& [path, value] : preferences->values) {
    // With no dot after the ID, npos minus the prefix length makes substr take the rest of the
    // path.
    std::size_t dot = path.find('.', prefix);
    std::string id = path.substr(prefix, dot - prefix);
    if (ids.empty() || ids.back() != id) ids.push_back(std::move(id));
  }
  std::vector<NamedValue> items;
  std::map<std::string, Facts> facts;
  std::size_t bytes = 0;
  for (const std::string& id : ids) {
    const JsonValues& values = preferences->values;
    const std::string location = Field(values, id, "location");
    const std::string origin =
        ExtensionOrigin(location, Field(values, id, "from_webstore") == "true");
    // The browser's own component extensions have no origin and are not listed.
    if (origin.empty()) continue;
    const std::string path = Field(values, id, "path");
    std::string folder;
    // For unpacked extensions (4 and 8) the entry's path is used as the folder itself; otherwise
    // it is taken under the profile's Extensions folder only when SafePart accepts it.
    if (location == "4" || location == "8") {
      folder = path;
    } else if (SafePart(path)) {
      folder = JoinPath(extensions, path);
    }
    std::string name = id, version, takesOver;
    std::string problem;
    if (folder.empty()) {
      problem = "no files";
    } else {
      const FileBytes& manifest =
          reader.File(JoinPath(folder, "manifest.json"), kManifestLimits.maxBytes);
      if (manifest.error == kFileMissing) {
        problem = "manifest missing";
      } else if (manifest.error != 0) {
        problem = "manifest unreadable";
      } else {
        // The name in the language the browser shows it in: the profile's (the entry's
        // current_locale), else the user's, else the extension's default.
        std::vector<std::string> messages;
        // Locale messages are looked for only when the manifest names a default_locale.
        const std::string locale = DefaultLocaleOf(manifest.bytes);
        if (!locale.empty()) {
          // Order: the profile's current_locale, the user's language, the default; LocaleFallbacks
          // adds each one's language alone and drops empties and repeats.
          const std::vector<std::string> preferred = {Field(values, id, "current_locale"),
                                                      UserLanguage(), locale};
          for (const std::string& folderName : LocaleFallbacks(preferred)) {
            const FileBytes& file = reader.File(
                JoinPath(JoinPath(JoinPath(folder, "_locales"), folderName), "messages.json"),
                kManifestLimits.maxBytes);
            // Locale folders without a readable messages.json are skipped.
            if (file.error == 0) messages.push_back(file.bytes);
          }
        }
        std::optional<ManifestFacts> facts = ReadManifest(manifest.bytes, messages);
        if (!facts) {
          problem = "manifest unreadable";
        } else {
          if (!facts->name.empty()) name = facts->name;
          version = facts->version;
          takesOver = facts->takesOver;
        }
      }
    }
    // The entry's own copy of the manifest holds the name in the profile's language.
    const std::string entryName = Field(values, id, "manifest.name");
    // The entry's name is used only when the manifest gave none, and not when it is itself an
    // untranslated message key.
    if (name == id && !entryName.empty() && entryName.rfind("__MSG_", 0) != 0) name = entryName;
    if (version.empty()) {
      // The installed version is the last part of the entry's path.
      std::size_t slash = path.find_last_of("\\/");
      // A path like "<id>\1.2.3_0" gives the version "1.2.3_0".
      if (slash != std::string::npos) version = path.substr(slash + 1);
    }
    // E.g. "Notes 1.0, from web store, disabled; takes over search engine find.example".
    // OnlyVersionChanged depends on the ", from " in this layout.
    std::string text = name;
    if (!version.empty()) text += " " + version;
    text += ", from " + origin;
    const bool disabled =
        ExtensionDisabled(Field(values, id, "state"), Field(values, id, "disable_reasons"));
    if (disabled) text += ", disabled";
    if (!problem.empty()) text += " (" + problem + ")";
    if (!takesOver.empty()) text += "; takes over " + takesOver;
    std::string state = disabled ? "disabled" : "enabled";
    if (!problem.empty()) state += " (" + problem + ")";
    // ProfileItemName joins the profile and the ID; Describe and Undo split them back with
    // SplitProfileItemName.
    items.push_back({ProfileItemName(profile.name, id), KeptText(std::move(text))});
    facts[items.back().name] = {KeptText(name), KeptText(version), origin, state,
                                KeptText(takesOver)};
    // More extensions than the guard keeps of a profile: it cannot be read.
    bytes += items.back().name.size() + items.back().text.size();
    // Going over the limit keeps the previous result, so a partial list is never returned as the
    // profile's.
    if (bytes > kMaxProfileBytes) return keep();
  }
  // Only a profile read whole reaches this point and replaces what was kept of it.
  Profile& made = known_[profile.folder];
  made.stamps = std::move(stamps);
  made.items = items;
  made.facts = std::move(facts);
  made.secureExists = preferences->secureExists;
  made.preferencesExists = preferences->preferencesExists;
  return items;
}

std::optional<PlaceState> ChromiumExtensionsSource::Read(SourceReader& reader) const {
  PlaceState state;
  const std::vector<BrowserProfile> profiles = ProfilesOf(browser_, roots_, &reader);
  // What was kept of a profile that is gone, or no longer read, goes with it.
  ForgetOtherProfiles(known_, profiles);
  ForgetOtherProfiles(failed_, profiles);
  for (const BrowserProfile& profile : profiles) {
    std::optional<std::vector<NamedValue>> items = ReadProfile(reader, profile);
    // A profile never read whole yet: nothing can be said about the browser now.
    if (!items) return std::nullopt;
    state.items.insert(state.items.end(), items->begin(), items->end());
  }
  return state;
}

const ChromiumExtensionsSource::Facts* ChromiumExtensionsSource::FactsOf(
    const std::string& itemName) const {
  // The returned pointer points into known_ and is valid only until the next read changes that
  // profile.
  for (const auto& [folder, profile] : known_) {
    auto it = profile.facts.find(itemName);
    if (it != profile.facts.end()) return &it->second;
  }
  return nullptr;
}

void ChromiumExtensionsSource::Describe(PlaceChange& change, const PlaceState&,
                                        const PlaceState&) const {
  if (!change.item) return;
  const std::string& itemName = change.item->name;
  std::string profile = itemName, id = itemName;
  SplitProfileItemName(itemName, profile, id);
  const std::string browser = browser_.name;
  change.title = browser + ", profile " + profile;
  // Neither added nor changed means removed: only the old text and the ID are shown.
  if (!change.itemAdded && !change.itemChanged) {
    change.fields = {{"Extension", change.oldValue, true}, {"ID", id, false, true}};
    change.note = "An extension that is gone cannot be put back by the guard: NO accepts it.";
    return;
  }
  // The extension ID is offered as the lookup for this change.
  change.lookups.push_back(id);
  change.shownNew = change.item->text + " (ID " + id + ", profile " + profile + ")";
  // The name is the extension's own text: every part the guard knows for itself has a
  // field of its own, and the ID, origin and takeover are always shown.
  if (const Facts* facts = FactsOf(itemName)) {
    change.fields = {
        {"Name", facts->name, change.itemAdded},
        {"ID", id, false, true},
        {"Version", facts->version.empty() ? "(unknown)" : facts->version, change.itemChanged},
        {"Origin", facts->origin, false, true},
        {"Takes over", facts->takesOver.empty() ? "nothing" : facts->takesOver,
         !facts->takesOver.empty(), true, true},
        {"State", facts->state},
    };
    if (change.itemChanged) change.fields.push_back({"Before", change.oldValue});
  }
  // Chrome gets the reset wording because Undo uses its reset trigger.
  if (browser == "Chrome") {
    change.yesDoes = "YES asks Chrome to offer a reset at its next start.";
    change.note =
        "YES asks Chrome to offer a reset of its search engine, pages and extensions "
        "at its next start.";
  } else {
    change.yesDoes = "YES opens " + browser + " at this extension's page, where it can be removed.";
    change.note = change.yesDoes;
  }
}

std::int32_t ChromiumExtensionsSource::Undo(const PlaceChange& change) const {
  // A removed extension gets no action: the status says the undo comes later.
  if (!change.item || (!change.itemAdded && !change.itemChanged)) return kUndoLater;
  const std::string& itemName = change.item->name;
  std::string profile = itemName, id = itemName;
  SplitProfileItemName(itemName, profile, id);
  const ChromiumBrowserActions& actions = ActionsOf(browser_);
  if (*actions.resetKey) {
    // A non-zero status from writing the trigger is returned as the undo's result.
    if (std::uint32_t status = WriteResetTrigger(actions.resetKey, kResetToolName)) {
      return static_cast<std::int32_t>(status);
    }
    return kUndoLater;
  }
  const std::string arguments =
      "--profile-directory=\"" + profile + "\" " + actions.scheme + "://extensions/?id=" + id;
  if (std::uint32_t status = StartBrowserAt(browser_.processes, arguments)) {
    return static_cast<std::int32_t>(status);
  }
  return kUndoLater;
}

bool ChromiumExtensionsSource::Removes(const PlaceChange& change) const {
  // Only an added extension counts; a changed or removed one does not.
  return change.itemAdded;
}

std::vector<WatchedFolder> ChromiumExtensionsSource::WatchFolders() const {
  std::vector<WatchedFolder> folders;
  const std::string root = BrowserFolder(browser_, roots_);
  // A browser whose folder is not found is not watched at all.
  if (root.empty()) return folders;
  // The profiles' own folders without their subfolders (caches write constantly), and the
  // installed extensions' folder with its subfolders.
  folders.push_back({root, false});
  for (const BrowserProfile& profile : ProfilesOf(browser_, roots_)) {
    folders.push_back({profile.folder, false});
    // Each profile's Extensions folder is watched with its subfolders, matching the stamp
    // ReadProfile takes of it.
    folders.push_back({JoinPath(profile.folder, "Extensions"), true});
  }
  return folders;
}

}  // namespace quillfence
