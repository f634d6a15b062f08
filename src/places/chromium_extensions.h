// The extensions a Chromium browser's profiles list: every profile's
// extensions.settings.<id> in Secure Preferences and Preferences, with the installed
// version's manifest.json for its name (a localised "__MSG_x__" name resolved from the
// default locale's messages.json), its version and what it takes over (search engine,
// home page, start-up pages, new tab page). One keyed place per browser, an item per
// profile and extension.
//
// The profile's files are sealed by the browser (protected by codes the guard never
// forges), so YES is an undo the browser itself does: Chrome is asked, through the reset
// trigger it reads for clean-up tools, to offer the user a reset at its next start; a
// browser without such a trigger is started at its extensions page for the extension.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "places/browser_profiles.h"
#include "places/chromium_preferences.h"
#include "engine/place_source.h"

namespace quillfence {

// Where an extension came from, in the user's words, from the location number and
// from_webstore of its entry; empty for the browser's own (component) extensions.
std::string ExtensionOrigin(const std::string& location, bool fromWebStore);

// What a manifest.json says about an extension: its name (localised), version and what it
// takes over, as the item text shows it.
struct ManifestFacts {
  std::string name;
  std::string version;
  std::string takesOver;  // "search engine x.example, home page ..."; empty: nothing
};
// nullopt when the text is not a manifest (not JSON, too large or deep). messages: the
// default locale's messages.json text, or empty.
std::optional<ManifestFacts> ReadManifest(const std::string& manifest, const std::string& messages);
// The same with the messages.json texts of several locales, the one to show first: a
// message is taken from the first that holds it.
std::optional<ManifestFacts> ReadManifest(const std::string& manifest,
                                          const std::vector<std::string>& messages);
// The locale folders to look in, in order, for locales named in either form ("en-US",
// "en_US"): each, then its language alone; none twice, none that could leave _locales.
std::vector<std::string> LocaleFallbacks(const std::vector<std::string>& preferred);
// The user's language for Windows as a locale name ("fr-CA"); empty when it cannot be told.
std::string UserLanguage();
// Whether an extension's entry says it is disabled: its state (older builds) or its
// disable_reasons, a list or a number of bits (compact JSON text as read; empty: none).
bool ExtensionDisabled(const std::string& state, const std::string& disableReasons);
// The default_locale a manifest names; empty when none.
std::string DefaultLocaleOf(const std::string& manifest);

// The host of a URL ("https://find.example/q?x" gives "find.example"); the text itself
// when it has none.
std::string HostOf(const std::string& url);

// Whether a change of an extension's item is its version alone ("Notes 1.0, from web
// store" to "Notes 1.1, from web store"): an update, which is not asked about. An update
// that brings a takeover, another origin or another state changes more than that.
bool OnlyVersionChanged(const PlaceChange& change);

class ChromiumExtensionsSource : public Source {
 public:
  ChromiumExtensionsSource(const ProfileBrowser& browser, ProfileRoots roots);

  Shape shape() const override { return Shape::kKeyed; }
  std::optional<PlaceState> Read(SourceReader& reader) const override;
  std::string Name() const override {
    return std::string(browser_.name) + "'s extensions in its profiles";
  }
  void Describe(PlaceChange& change, const PlaceState& baseline,
                const PlaceState& current) const override;
  std::int32_t Undo(const PlaceChange& change) const override;
  bool Removes(const PlaceChange& change) const override;
  // The browser does the undo, at its next start or in its own page: the question does
  // not come back in this run.
  bool Busy(const PlaceChange&) const override { return true; }
  bool Asks(const PlaceChange& change) const override { return !OnlyVersionChanged(change); }
  std::vector<WatchedFolder> WatchFolders() const override;

 private:
  // What the source last made of a profile it could read, kept while its files are
  // unreadable (being written, truncated, not JSON).
  // An extension's parts, each as read, for the alert's fields.
  struct Facts {
    std::string name, version, origin, state, takesOver;
  };
  struct Profile {
    std::vector<FileStamp> stamps;
    std::vector<NamedValue> items;
    std::map<std::string, Facts> facts;  // by item name
    bool secureExists = false;
    bool preferencesExists = false;
  };
  std::optional<std::vector<NamedValue>> ReadProfile(SourceReader& reader,
                                                     const BrowserProfile& profile) const;

  const Facts* FactsOf(const std::string& itemName) const;

  const ProfileBrowser& browser_;
  ProfileRoots roots_;
  mutable std::map<std::string, Profile> known_;
  // The stamps of a profile never read whole, so that its files are read again only when
  // they change.
  mutable std::map<std::string, std::vector<FileStamp>> failed_;
};

}  // namespace quillfence
