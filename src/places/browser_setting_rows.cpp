// The browsers' own settings inside their profiles: the rows this kind of place adds to the table.
#include "places/browser_setting_rows.h"

#include "engine/record_names.h"
#include "places/chromium_settings.h"
#include "places/firefox_search.h"
#include "places/firefox_settings.h"

namespace quillfence {
namespace {

// Entries of the record are named by this prefix and the row's place.

}  // namespace

// Builds the row that every browser-settings row starts from: the group, value alert, named
// identification, encoded record, refusal memory and missing-entry handling are fixed, and every
// text is built from the browser's name and the parts. Callers may overwrite fields of the result
// afterwards.
WatchedPlace ProfileSettingsRow(const ProfileBrowser& browser, ProfileSettingsRowParts parts) {
  const std::string name = browser.name;
  WatchedPlace place{};
  place.source = std::move(parts.source);
  place.group = PlaceGroup::kBrowserSettings;
  place.alert = AlertStyle::kValue;
  place.database = parts.database;
  place.identification = Identification::kNamed;
  place.remembersRefusal = true;
  place.record = RecordForm::kEncoded;
  // The record name is the prefix, then "profile settings\", the browser's name and the part's
  // record. For Firefox prefs this gives prefix + "profile settings\Firefox\prefs". A Chromium row
  // passes an empty record, so its name ends at the browser's name.
  place.recordName = std::string(kProfileRecordPrefix) + "profile settings\\" + name + parts.record;
  place.missingEntry = MissingEntry::kTakenAndSaid;
  place.baselineLog =
      " - Browser profile settings not in the stored record - present state taken as baseline";
  place.banner = "BROWSER SETTINGS CHANGED!";
  place.heading = "WARNING! A " + name + " setting has been changed!";
  place.sentence = std::move(parts.sentence);
  place.successRestore = "Old " + name + " setting restored (";
  place.successRemove = name + " setting removed (";
  place.noticeEnd = ")";
  // All seven log lines share this prefix. Only the remove and later actions come from the parts,
  // so one row can log a removal under another action's word.
  const std::string detected = " - New " + name + " " + parts.what + " detected";
  place.logRestore = detected + " - action: restore";
  place.logRemove = detected + " - action: " + parts.removeAction;
  place.logKeep = detected + " - action: keep";
  place.logSpywareRestore = detected + " (spyware) - action: restore";
  place.logSpywareRemove = detected + " (spyware) - action: " + parts.removeAction;
  place.logSpywareKeep = detected + " (spyware) - action: keep";
  place.logLater = detected + " - action: " + parts.laterAction;
  return place;
}

// Adds one row for each Chromium browser and two for Firefox (prefs, then search), in
// ProfileBrowsers order. With the four browsers listed there, that is five rows. Taking the roots
// lets a caller point the sources at other folders.
void AddBrowserSettingRows(std::vector<WatchedPlace>& table, const ProfileRoots& roots) {
  for (const ProfileBrowser& browser : ProfileBrowsers()) {
    if (browser.family == BrowserFamily::kChromium) {
      table.push_back(ChromiumSettingsRow(browser, roots));
    } else {
      table.push_back(FirefoxPrefsRow(browser, roots));
      table.push_back(FirefoxSearchRow(browser, roots));
    }
  }
}

// Same rows, with the roots read from LOCALAPPDATA and APPDATA.
void AddBrowserSettingRows(std::vector<WatchedPlace>& table) {
  AddBrowserSettingRows(table, ProfileRoots::FromEnvironment());
}

// Firefox's prefs row. A later undo waits until the browser has closed.
WatchedPlace FirefoxPrefsRow(const ProfileBrowser& browser, const ProfileRoots& roots) {
  const std::string name = browser.name;
  return ProfileSettingsRow(browser,
                            {.source = std::make_shared<FirefoxPrefsSource>(browser, roots),
                             .database = DatabaseKind::kHome,
                             .record = "\\prefs",
                             .what = "profile setting",
                             .removeAction = "remove",
                             .laterAction = "restore once " + name + " has closed",
                             .sentence = "The home page, start-up page or proxy of a " + name +
                                         " profile has been changed from"});
}

// Firefox's search row. It is kept in its own record ("\search") and its own database, apart from
// the prefs row of the same browser.
WatchedPlace FirefoxSearchRow(const ProfileBrowser& browser, const ProfileRoots& roots) {
  const std::string name = browser.name;
  WatchedPlace place = ProfileSettingsRow(
      browser,
      {.source = std::make_shared<FirefoxSearchSource>(browser, roots),
       .database = DatabaseKind::kSearch,
       .record = "\\search",
       .what = "search engine",
       .removeAction = "remove",
       .laterAction = "restore once " + name + " has closed",
       .sentence = "The default search engine of a " + name + " profile has been changed from"});
  // These overrides must come after ProfileSettingsRow, which sets the general setting texts. A
  // removal here is announced as a reset of the search engines.
  place.heading = "WARNING! The " + name + " search engine has been changed!";
  place.successRestore = "Old " + name + " search engine restored (";
  place.successRemove = name + " search engines reset (";
  return place;
}

// Chromium's row, one record per browser. Its later action depends on ActionsOf's resetKey: with
// it, the browser is asked to offer a reset at its next start; without it, the browser's settings
// page is opened for the user.
WatchedPlace ChromiumSettingsRow(const ProfileBrowser& browser, const ProfileRoots& roots) {
  const std::string name = browser.name;
  // Every undo of these rows is the browser's: one of a setting that was not there is logged
  // as a restore too.
  return ProfileSettingsRow(
      browser,
      {.source = std::make_shared<ChromiumSettingsSource>(browser, roots),
       .database = DatabaseKind::kHome,
       .record = "",
       .what = "profile setting",
       .removeAction = "restore",
       .laterAction = *ActionsOf(browser).resetKey
                          ? name + " asked to offer a reset of its settings at its next start"
                          : name + " opened at its settings page for the user to set it back",
       .sentence = "The home page, start-up pages or search engine of a " + name +
                   " profile has been changed from"});
}

}  // namespace quillfence
