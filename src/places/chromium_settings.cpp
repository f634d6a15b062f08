#include "places/chromium_settings.h"

#include <algorithm>

#include "places/chromium_preferences.h"
#include "places/json_text.h"
#include "places/shown_fields.h"
#include "settings/browser_actions.h"

namespace quillfence {
namespace {

constexpr char kSearchPrefix[] = "default_search_provider_data.template_url_data.";

const std::vector<std::string>& SettingPaths() {
  static const std::vector<std::string> paths = [] {
    std::vector<std::string> all;
    for (const ChromiumSetting& setting : ChromiumSettings()) all.push_back(setting.path);
    return all;
  }();
  return paths;
}

const ChromiumSetting* SettingAt(const std::string& path) {
  for (const ChromiumSetting& setting : ChromiumSettings()) {
    if (path == setting.path) return &setting;
  }
  return nullptr;
}

// The start-up pages as one text: the addresses in order, separated by spaces (the
// browser keeps them canonical, a space inside one escaped).
std::string StartupUrlsText(const JsonValue& value) {
  if (value.kind != JsonKind::kArray) return value.text;
  std::string text;
  try {
    for (const nlohmann::json& url : nlohmann::json::parse(value.text)) {
      if (!text.empty()) text += ' ';
      text += url.is_string() ? url.get<std::string>() : url.dump();
    }
  } catch (const nlohmann::json::exception&) {
    return value.text;
  }
  return text;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) words.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

}  // namespace

std::string SearchHostOf(const std::string& url) {
  std::size_t start = url.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  std::size_t end = url.find_first_of("/?#", start);
  std::string host = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (std::size_t at = host.rfind('@'); at != std::string::npos) host.erase(0, at + 1);
  if (std::size_t colon = host.rfind(':');
      colon != std::string::npos && host.find(']', colon) == std::string::npos) {
    host.erase(colon);
  }
  return host;
}

const std::vector<ChromiumSetting>& ChromiumSettings() {
  static const std::vector<ChromiumSetting> settings = {
      {"homepage", "home page", DatabaseKind::kHome, "home"},
      {"homepage_is_newtabpage", "home page is the new tab page", DatabaseKind::kHome, "home"},
      {"session.restore_on_startup",
       "pages opened at start-up (1 = last session, "
       "4 = the listed pages, 5 = new tab)",
       DatabaseKind::kHome, "startup"},
      {"session.startup_urls", "start-up pages", DatabaseKind::kHome, "startup"},
      {"default_search_provider_data.template_url_data.short_name", "search engine name",
       DatabaseKind::kSearch, "search"},
      {"default_search_provider_data.template_url_data.keyword", "search engine keyword",
       DatabaseKind::kSearch, "search"},
      {"default_search_provider_data.template_url_data.url", "search engine address",
       DatabaseKind::kSearch, "search"},
  };
  return settings;
}

const ChromiumBrowserActions& ActionsOf(const ProfileBrowser& browser) {
  // Only Chrome is known to read the reset request; whether Edge and Brave read one of
  // their own could not be confirmed, so they are started at the page of the setting.
  static const ChromiumBrowserActions actions[] = {
      {"Chrome", "chrome", "Software\\Google\\Chrome\\TriggeredReset", "search", "appearance",
       "onStartup"},
      {"Edge", "edge", "", "search", "startHomePage", "startHomePage"},
      {"Brave", "brave", "", "search", "appearance", "getStarted"},
  };
  for (const ChromiumBrowserActions& known : actions) {
    if (std::string_view(known.name) == browser.name) return known;
  }
  return actions[0];
}

ChromiumSettingsSource::ChromiumSettingsSource(const ProfileBrowser& browser, ProfileRoots roots)
    : browser_(browser), roots_(std::move(roots)) {}

std::optional<PlaceState> ChromiumSettingsSource::Read(SourceReader& reader) const {
  // Each profile is read again only when one of its files changed; what was made of it is
  // kept by the reader as long as the profile is read, and no copy of its files.
  // A profile whose files cannot be read now (half written, or not settings at all)
  // leaves the whole browser as it was last read.
  PlaceState state;
  for (const BrowserProfile& profile : ProfilesOf(browser_, roots_, &reader)) {
    std::vector<FileStamp> stamps = ChromiumPreferencesStamps(reader, profile.folder);
    const SourceReader::Made* made = reader.Recall(this, stamps, profile.folder);
    if (!made) {
      std::optional<PlaceState> items;
      if (std::optional<ChromiumPreferences> read =
              ReadChromiumPreferences(reader, profile.folder, SettingPaths())) {
        items.emplace();
        for (const ChromiumSetting& setting : ChromiumSettings()) {
          auto it = read->values.find(setting.path);
          if (it == read->values.end()) continue;
          std::string text = std::string_view(setting.path) == "session.startup_urls"
                                 ? StartupUrlsText(it->second)
                                 : std::move(it->second.text);
          items->items.push_back(
              {ProfileItemName(profile.name, setting.path), KeptText(std::move(text))});
        }
      }
      // Kept under the stamps taken before the read: a file changed since has another stamp
      // at the next check, and is read again then.
      made = &reader.Remember(this, std::move(stamps), std::move(items), profile.folder);
    }
    if (!made->state) return std::nullopt;
    state.items.insert(state.items.end(), made->state->items.begin(), made->state->items.end());
  }
  return state;
}

void ChromiumSettingsSource::Describe(PlaceChange& change, const PlaceState&,
                                      const PlaceState&) const {
  std::string profile, path;
  if (!change.item || !SplitProfileItemName(change.item->name, profile, path)) return;
  const ChromiumSetting* setting = SettingAt(path);
  if (!setting) return;
  change.note = std::string(browser_.name) + " profile \"" + profile + "\": " + setting->label;
  SettingFields(change, std::string(browser_.name) + ", profile " + profile, setting->label, true);
  const ChromiumBrowserActions& actions = ActionsOf(browser_);
  change.yesDoes = *actions.resetKey ? "YES asks " + std::string(browser_.name) +
                                           " to offer a reset at its next start."
                                     : "YES opens " + std::string(browser_.name) +
                                           " at this setting's page, where it can be set back.";
  change.database = setting->database;
  if (change.newValue == kNone) return;
  const std::string_view name(setting->path);
  if (name == "homepage") {
    change.lookups.push_back(change.newValue);
  } else if (name == "session.startup_urls") {
    change.lookups = Words(change.newValue);
  } else if (name.ends_with(".url")) {
    change.lookups.push_back(SearchHostOf(change.newValue));
  }
}

std::int32_t ChromiumSettingsSource::Undo(const PlaceChange& change) const {
  const ChromiumBrowserActions& actions = ActionsOf(browser_);
  if (*actions.resetKey) {
    const std::uint32_t status = WriteResetTrigger(actions.resetKey, kResetToolName);
    return status == 0 ? kUndoLater : static_cast<std::int32_t>(status);
  }
  std::string profile, path;
  const ChromiumSetting* setting = nullptr;
  if (change.item && SplitProfileItemName(change.item->name, profile, path)) {
    setting = SettingAt(path);
  }
  const std::string_view kind = setting ? setting->page : "";
  const char* page = kind == "search"    ? actions.pageSearch
                     : kind == "startup" ? actions.pageStartup
                                         : actions.pageHome;
  std::string argument;
  if (!profile.empty()) argument = "--profile-directory=\"" + profile + "\" ";
  argument += std::string(actions.scheme) + "://settings/" + page;
  const std::uint32_t status = StartBrowserAt(browser_.processes, argument);
  return status == 0 ? kUndoLater : static_cast<std::int32_t>(status);
}

std::vector<WatchedFolder> ChromiumSettingsSource::WatchFolders() const {
  // The profile folders themselves, not their busy trees; and the folder that holds them,
  // for a profile that appears.
  std::vector<WatchedFolder> folders;
  const std::string userData = BrowserFolder(browser_, roots_);
  if (userData.empty()) return folders;
  folders.push_back({userData, false});
  for (const BrowserProfile& profile : ProfilesOf(browser_, roots_)) {
    folders.push_back({profile.folder, false});
  }
  return folders;
}

}  // namespace quillfence
