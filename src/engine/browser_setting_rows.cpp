// The browsers' own settings inside their profiles: the rows this kind of place adds to the table.
#include "engine/browser_setting_rows.h"

#include "engine/chromium_settings.h"
#include "engine/firefox_search.h"
#include "engine/firefox_settings.h"

namespace quillfence {
namespace {

// Entries of the record are named by this prefix and the row's place.
constexpr char kRecordPrefix[] = "\x16\x1e";

}  // namespace

// Fills one table row for a browser's profile settings. The fixed fields mark it as a named
// browser setting whose refusal is remembered and whose record is encoded. Every banner, notice
// and log text is built from the browser's name and the wording in parts.
WatchedPlace ProfileSettingsRow(const ProfileBrowser& browser, ProfileSettingsRowParts parts) {
  const std::string name = browser.name;
  WatchedPlace place{};
  place.source = std::move(parts.source);
  place.group = PlaceGroup::kBrowserSettings;
  place.alert = AlertStyle::kValue;
  place.database = parts.database;
  place.identification = Identification::kNamed;
  place.remembersRefusal = true;
  place.browser = name;
  place.record = RecordForm::kEncoded;
  // The record name joins the fixed prefix bytes, "profile settings\", the browser name and
  // parts.record, so two rows of one browser differ only by parts.record.
  place.recordName = std::string(kRecordPrefix) + "profile settings\\" + name + parts.record;
  place.missingEntry = MissingEntry::kTakenAndSaid;
  place.baselineLog =
      " - Browser profile settings not in the stored record - present state taken as baseline";
  place.banner = "BROWSER SETTINGS CHANGED!";
  place.heading = "WARNING! A " + name + " setting has been changed!";
  place.sentence = std::move(parts.sentence);
  place.successRestore = "Old " + name + " setting restored (";
  place.successRemove = name + " setting removed (";
  place.noticeEnd = ")";
  // Every log line starts with this phrase. The restore and keep actions are fixed words, while
  // the remove and later actions come from parts. For example, name Firefox and what "preference"
  // give " - New Firefox preference detected - action: keep".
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

// A Chromium-family browser adds one row; every other browser adds two, its prefs row and then its
// search row, in ProfileBrowsers order.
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

// This overload takes the profile roots from the environment; the other lets a caller pass them
// in.
void AddBrowserSettingRows(std::vector<WatchedPlace>& table) {
  AddBrowserSettingRows(table, ProfileRoots::FromEnvironment());
}

}  // namespace quillfence
