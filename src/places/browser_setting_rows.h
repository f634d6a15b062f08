// The rows of the browsers' own settings inside their profiles, for the given application
// data folders (tests pass their own; the table takes them from the environment).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "places/browser_profiles.h"
#include "engine/watched_place.h"

namespace quillfence {

void AddBrowserSettingRows(std::vector<WatchedPlace>& table, const ProfileRoots& roots);

// What sets one row of a browser's own settings apart from the others.
struct ProfileSettingsRowParts {
  std::shared_ptr<Source> source;
  DatabaseKind database = DatabaseKind::kHome;
  std::string record;        // after "profile settings\<browser>" in the record entry's name
  std::string what;          // the log's " - New <browser> <what> detected"
  std::string removeAction;  // the log's action for an undo that deletes what was not there
  std::string laterAction;   // the log's action for an undo that waits or that the browser does
  std::string sentence;      // the alert's, before the old and the new value
};

// A row of a browser's own settings in its profiles, with all that such rows share: the
// group, the alert and record forms, the record entry, the texts of the alert, notices and
// log. The alert's heading and the notices speak of "<browser> setting".
WatchedPlace ProfileSettingsRow(const ProfileBrowser& browser, ProfileSettingsRowParts parts);

// The rows of one browser: Firefox's prefs.js and user.js, Firefox's search engine, and a
// Chromium browser's settings.
WatchedPlace FirefoxPrefsRow(const ProfileBrowser& browser, const ProfileRoots& roots);
WatchedPlace FirefoxSearchRow(const ProfileBrowser& browser, const ProfileRoots& roots);
WatchedPlace ChromiumSettingsRow(const ProfileBrowser& browser, const ProfileRoots& roots);

}  // namespace quillfence
