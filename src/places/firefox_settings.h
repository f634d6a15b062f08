// Firefox's own settings in each profile: home page, start-up page and proxy, as prefs.js
// and user.js hold them. Firefox checks neither file, reads user.js at every start and
// lets it win over prefs.js, so each file's statement is an item of its own:
// "<profile>\x1f<file>\x1f<preference>" with the value as text.
//
// An undo changes that one statement in that one file, through a temporary file and a
// rename, and only while Firefox does not run with the profile (it holds parent.lock
// then, and would write prefs.js over the undo as it closes); meanwhile the question
// waits until it has closed.
#pragma once

#include <string>
#include <vector>

#include "places/browser_profiles.h"
#include "places/firefox_prefs.h"
#include "engine/watched_place.h"

namespace quillfence {

struct FirefoxPref {
  const char* name;
  const char* label;  // as the alert names it
  PrefType type;
  bool pages;  // its value is pages ("|" between them), looked up in the page database
};
const std::vector<FirefoxPref>& FirefoxPrefs();

// The profiles of a Firefox, each under a name of its own (a second profile of the same
// name is told apart by its number).
std::vector<BrowserProfile> NamedFirefoxProfiles(const ProfileBrowser& browser,
                                                 const ProfileRoots& roots,
                                                 SourceReader* reader = nullptr);

class FirefoxPrefsSource : public Source {
 public:
  FirefoxPrefsSource(const ProfileBrowser& browser, ProfileRoots roots);

  Shape shape() const override { return Shape::kKeyed; }
  std::optional<PlaceState> Read(SourceReader& reader) const override;
  std::string Name() const override {
    return std::string(browser_.name) + "'s prefs.js and user.js in its profiles";
  }
  void Describe(PlaceChange& change, const PlaceState& baseline,
                const PlaceState& current) const override;
  std::int32_t Undo(const PlaceChange& change) const override;
  bool Busy(const PlaceChange& change) const override;
  std::vector<WatchedFolder> WatchFolders() const override;

 private:
  // The folder of the profile an item is in; empty when it is gone.
  std::string FolderOf(const std::string& profile) const;

  const ProfileBrowser& browser_;
  ProfileRoots roots_;
};

}  // namespace quillfence
