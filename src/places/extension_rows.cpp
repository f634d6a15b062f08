// Extensions, whichever door they come in by: the rows this kind of place adds to the table.
#include "places/extension_rows.h"

#include "engine/record_names.h"
#include "places/chromium_extensions.h"
#include "places/extension_doors.h"
#include "places/firefox_extensions.h"

namespace quillfence {
namespace {

// Entries of the record are named by this prefix and the row's place.

const char* ViewTag(RegistryView view) {
  // The tag follows the root name in the record name, so the two views of one machine key get
  // separate record entries, while the default view adds nothing.
  switch (view) {
    case RegistryView::k64Bit:
      return "64";
    case RegistryView::k32Bit:
      return "32";
    default:
      return "";
  }
}

// Any root other than the current user reads as the machine, and any view other than k32Bit, the
// default included, reads as the 64-bit view.
std::string Scope(const RegistryLocation& key) {
  if (key.root == RegistryRoot::kCurrentUser) return "current user";
  return key.view == RegistryView::k32Bit ? "machine, 32-bit view" : "machine, 64-bit view";
}

// The texts every extension row shares, from what the row's entries are called.
void SetTexts(WatchedPlace& place, const std::string& what, const std::string& where) {
  // The success texts leave a parenthesis open that noticeEnd closes, so what goes between them is
  // added elsewhere. With what "Firefox registry add-on" and where "current user", logRestore is "
  // - New Firefox registry add-on detected (current user) - action: restore".
  place.banner = "BROWSER EXTENSION CHANGED!";
  place.successRestore = "Old " + what + " restored (";
  place.successRemove = what + " removed (";
  place.noticeEnd = ")";
  const std::string detected = " - New " + what + " detected (" + where + ")";
  place.logRestore = detected + " - action: restore";
  place.logRemove = detected + " - action: remove";
  place.logKeep = detected + " - action: keep";
  place.logSpywareRestore = detected + " (spyware) - action: restore";
  place.logSpywareRemove = detected + " (spyware) - action: remove";
  place.logSpywareKeep = detected + " (spyware) - action: keep";
  place.baselineLog = kLogExtensionsBaseline;
}

// A row's heading fits an entry added, changed or gone alike: the values below it say which.
WatchedPlace DoorRow(const std::string& browser, RegistryLocation key, DoorKind kind) {
  // Value-initialised, so every field not set below keeps its default.
  WatchedPlace place{};
  const std::string scope = Scope(key);
  // The record name and the scope are taken before the key is moved into the source below: after
  // the move, key's contents are unspecified.
  place.recordName =
      std::string(kProfileRecordPrefix) + RootName(key.root) + ViewTag(key.view) + "\\" + key.path;
  place.source = std::make_shared<RegistryDoorSource>(std::move(key), kind);
  place.group = PlaceGroup::kExtensions;
  place.alert = AlertStyle::kValue;
  place.identification = Identification::kNamed;
  // Only an administrator may change the machine's doors: a refused undo is not asked
  // about again until the entry changes once more.
  place.remembersRefusal = true;
  place.record = RecordForm::kEncoded;
  place.missingEntry = MissingEntry::kTakenAndSaid;
  // The native messaging case sets no database, so it keeps the one from place{}.
  switch (kind) {
    case DoorKind::kExternalExtensions:
      place.database = DatabaseKind::kExtension;
      place.heading =
          "WARNING! The extensions " + browser + " takes from the registry have changed!";
      place.sentence =
          "The " + browser + " external extension entry (" + scope + ") has been changed from";
      SetTexts(place, browser + " registry extension", scope);
      break;
    case DoorKind::kFirefoxRegistry:
      place.database = DatabaseKind::kExtension;
      place.heading = "WARNING! The add-ons Firefox takes from the registry have changed!";
      place.sentence = "The Firefox registry add-on entry (" + scope + ") has been changed from";
      SetTexts(place, "Firefox registry add-on", scope);
      break;
    case DoorKind::kNativeMessaging:
      place.heading = "WARNING! The programs " + browser + " extensions may start have changed!";
      place.sentence =
          "The " + browser + " native messaging host (" + scope + ") has been changed from";
      SetTexts(place, browser + " native messaging host", scope);
      break;
  }
  return place;
}

void AddDoorRows(std::vector<WatchedPlace>& table) {
  using enum RegistryRoot;
  using enum RegistryView;
  struct Chromium {
    const char* name;
    const char* key;  // below SOFTWARE
  };
  // The Chromium browsers read their external extensions from the machine's 32-bit view
  // only, and from the user's key.
  for (const Chromium& browser :
       {Chromium{"Chrome", "Google\\Chrome"}, Chromium{"Edge", "Microsoft\\Edge"},
        Chromium{"Brave", "BraveSoftware\\Brave-Browser"}}) {
    // For Chrome this gives "SOFTWARE\Google\Chrome\Extensions", the same path under both roots.
    const std::string path = std::string("SOFTWARE\\") + browser.key + "\\Extensions";
    // The machine row is read through the 32-bit view only, and the user row through the default
    // view.
    table.push_back(
        DoorRow(browser.name, {kLocalMachine, path, k32Bit}, DoorKind::kExternalExtensions));
    table.push_back(
        DoorRow(browser.name, {kCurrentUser, path, kDefault}, DoorKind::kExternalExtensions));
  }
  const std::string firefox = "SOFTWARE\\Mozilla\\Firefox\\Extensions";
  // Firefox's machine key is watched in both views, which gives two rows, and the user key gives a
  // third.
  for (RegistryView view : {k64Bit, k32Bit}) {
    table.push_back(DoorRow("Firefox", {kLocalMachine, firefox, view}, DoorKind::kFirefoxRegistry));
  }
  table.push_back(
      DoorRow("Firefox", {kCurrentUser, firefox, kDefault}, DoorKind::kFirefoxRegistry));
  // Native messaging hosts are looked up in both of the machine's views and the user's key.
  for (const Chromium& browser :
       {Chromium{"Chrome", "Google\\Chrome"}, Chromium{"Edge", "Microsoft\\Edge"},
        Chromium{"Firefox", "Mozilla"}}) {
    // The Firefox entry reuses the Chromium struct with key "Mozilla", which gives
    // "SOFTWARE\Mozilla\NativeMessagingHosts". Three browsers with three rows each make nine rows
    // here, and eighteen door rows in all.
    const std::string path = std::string("SOFTWARE\\") + browser.key + "\\NativeMessagingHosts";
    for (RegistryView view : {k64Bit, k32Bit}) {
      table.push_back(
          DoorRow(browser.name, {kLocalMachine, path, view}, DoorKind::kNativeMessaging));
    }
    table.push_back(
        DoorRow(browser.name, {kCurrentUser, path, kDefault}, DoorKind::kNativeMessaging));
  }
}

// As for the doors, one heading for an extension added, changed or gone.
WatchedPlace ChromiumProfilesRow(const ProfileBrowser& browser, const ProfileRoots& roots) {
  WatchedPlace place{};
  // The name is copied because it is used in several texts and in the record name.
  const std::string name = browser.name;
  place.source = std::make_shared<ChromiumExtensionsSource>(browser, roots);
  place.group = PlaceGroup::kExtensions;
  place.alert = AlertStyle::kValue;
  place.database = DatabaseKind::kExtension;
  place.identification = Identification::kNamed;
  place.record = RecordForm::kEncoded;
  // The record name is per browser and not per profile: all of a browser's profiles share this one
  // row and its record entry.
  place.recordName = std::string(kProfileRecordPrefix) + "profiles\\" + name;
  place.missingEntry = MissingEntry::kTakenAndSaid;
  place.heading = "WARNING! The extensions of " + name + " have changed!";
  place.sentence = "An extension of a " + name + " profile has been changed from";
  SetTexts(place, name + " extension", "profile");
  // Only Chrome gets the reset wording. For name "Edge" the text is " - New Edge extension
  // detected - action: Edge opened at its extensions page".
  place.logLater =
      name == "Chrome"
          ? " - New Chrome extension detected - action: reset offered at Chrome's next start"
          : " - New " + name + " extension detected - action: " + name +
                " opened at its extensions page";
  return place;
}

WatchedPlace FirefoxProfilesRow(const ProfileBrowser& browser, const ProfileRoots& roots,
                                bool sideLoaded) {
  WatchedPlace place{};
  place.source = std::make_shared<FirefoxExtensionsSource>(browser, roots, sideLoaded);
  place.group = PlaceGroup::kExtensions;
  place.alert = AlertStyle::kValue;
  place.database = DatabaseKind::kExtension;
  place.identification = Identification::kNamed;
  place.record = RecordForm::kEncoded;
  place.missingEntry = MissingEntry::kTakenAndSaid;
  // The side-loaded and ordinary add-ons get distinct record names, so each of the two rows keeps
  // its own record entry and its own texts.
  if (sideLoaded) {
    place.recordName = std::string(kProfileRecordPrefix) + "profiles\\Firefox\\side-loaded";
    place.heading = "WARNING! The side-loaded add-ons of Firefox have changed!";
    place.sentence = "A side-loaded add-on of a Firefox profile has been changed from";
    SetTexts(place, "Firefox side-loaded add-on", "profile");
    place.logLater =
        " - New Firefox side-loaded add-on detected - action: remove once Firefox has closed";
  } else {
    place.recordName = std::string(kProfileRecordPrefix) + "profiles\\Firefox";
    place.heading = "WARNING! The add-ons of Firefox have changed!";
    place.sentence = "An add-on of a Firefox profile has been changed from";
    SetTexts(place, "Firefox add-on", "profile");
    place.logLater = " - New Firefox add-on detected - action: Firefox opened at its add-ons page";
  }
  return place;
}

}  // namespace

// Door rows come first, then the profile rows in the order ProfileBrowsers gives them.
std::vector<WatchedPlace> ExtensionRows(const ProfileRoots& roots) {
  std::vector<WatchedPlace> rows;
  AddDoorRows(rows);
  for (const ProfileBrowser& browser : ProfileBrowsers()) {
    // Any family other than Chromium gets two rows, ordinary add-ons first and side-loaded ones
    // second, both built from the same browser and roots.
    if (browser.family == BrowserFamily::kChromium) {
      rows.push_back(ChromiumProfilesRow(browser, roots));
    } else {
      rows.push_back(FirefoxProfilesRow(browser, roots, false));
      rows.push_back(FirefoxProfilesRow(browser, roots, true));
    }
  }
  return rows;
}

void AddExtensionRows(std::vector<WatchedPlace>& table) {
  // The table uses the environment's profile roots, while ExtensionRows can be handed other roots.
  // The rows are moved into the table, not copied.
  std::vector<WatchedPlace> rows = ExtensionRows(ProfileRoots::FromEnvironment());
  for (WatchedPlace& row : rows) table.push_back(std::move(row));
}

}  // namespace quillfence
