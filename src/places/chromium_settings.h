// The settings a hijacker wants most, as a Chromium browser keeps them in each profile:
// home page, start-up pages and default search engine. One keyed place per browser whose
// items are "<profile>\x1f<setting>" with the setting's value as text.
//
// The browser signs these values and resets those it finds changed from outside, but a
// hijacker that forges the signatures gets through, and the guard cannot tell a forged
// signature from a true one: every change is asked about. An undo is one the browser
// honours: Chrome is asked to offer the user a reset of these settings at its next start
// (the request it reads for clean-up tools); the others are started at the settings page
// of the setting. The file keeps the change until the browser resets it, and the change
// is not asked about again while it stays.
#pragma once

#include <string>
#include <vector>

#include "places/browser_profiles.h"
#include "engine/watched_place.h"

namespace quillfence {

struct ChromiumSetting {
  const char* path;   // in the profile's settings files
  const char* label;  // as the alert names it
  DatabaseKind database;
  const char* page;  // the settings page of it, after "<scheme>://settings/"
};
const std::vector<ChromiumSetting>& ChromiumSettings();

// Where a Chromium browser's settings are set and how it is asked for a reset.
struct ChromiumBrowserActions {
  const char* name;
  const char* scheme;      // of its settings pages
  const char* resetKey;    // below HKEY_CURRENT_USER, empty: it reads no reset request
  const char* pageSearch;  // page suffixes by kind of setting
  const char* pageHome;
  const char* pageStartup;
};
const ChromiumBrowserActions& ActionsOf(const ProfileBrowser& browser);

// The name the guard gives itself in a reset request.
inline constexpr char kResetToolName[] = "Quillfence";

class ChromiumSettingsSource : public Source {
 public:
  ChromiumSettingsSource(const ProfileBrowser& browser, ProfileRoots roots);

  Shape shape() const override { return Shape::kKeyed; }
  std::optional<PlaceState> Read(SourceReader& reader) const override;
  std::string Name() const override {
    return std::string(browser_.name) + "'s settings in its profiles";
  }
  void Describe(PlaceChange& change, const PlaceState& baseline,
                const PlaceState& current) const override;
  std::int32_t Undo(const PlaceChange& change) const override;
  // The change stays in the file until the browser resets it, and is not asked about
  // again meanwhile.
  bool Busy(const PlaceChange&) const override { return true; }
  std::vector<WatchedFolder> WatchFolders() const override;

 private:
  const ProfileBrowser& browser_;
  ProfileRoots roots_;
};

// The host of an address, as the search database lists search engines.
std::string SearchHostOf(const std::string& url);

}  // namespace quillfence
