/*
 * Builds the program's table of watched places once and hands out rows from it. BuildTable
 * appends, in order: three Internet Explorer page rows, Edge and Chrome policy rows for the
 * machine and the current user, the same for Firefox, one BHO row per registry view, then rows
 * added by the extension, browser-setting, shortcut and network modules. Each row pairs a source
 * that reads the place with its alert wording, log lines, record name and record form. PageRow
 * finds a row by its position in the table, and BhoRow finds one by its record name.
 */
#include "places/watched_places.h"

#include <array>

#include "engine/names.h"
#include "engine/record_names.h"
#include "places/registry_source.h"

namespace quillfence {

namespace {

// A browser whose policies are watched, and the registry key they live under.
struct Browser {
  const char* name;
  const char* key;  // below HKLM and HKCU
  // The browser's install list names the places to fetch extensions from.
  bool itemsAreUrls;
};

// One policy a browser reads, below the browser's key.
struct Policy {
  // Tested by its first character in PolicyPlace, so an empty string leaves the key at the
  // browser's own key.
  const char* subkey;  // "" for the browser's key itself
  // Passed to RegistrySource as the value name, and appended to the record name only when it is
  // not empty.
  const char* value;   // "" for a list key
  PlaceKind kind;
  // nullopt gives the row no database; the number and name settings below use it.
  std::optional<DatabaseKind> database;
  const char* noun;  // what the user knows it as
  bool plural;
};

// Only Firefox sets itemsAreUrls, so only its extension install list is read as places to fetch
// from rather than "<id>;<update URL>".
constexpr Browser kEdge = {"Edge", "SOFTWARE\\Policies\\Microsoft\\Edge", false};
constexpr Browser kChrome = {"Chrome", "SOFTWARE\\Policies\\Google\\Chrome", false};
constexpr Browser kFirefox = {"Firefox", "SOFTWARE\\Policies\\Mozilla\\Firefox", true};

// Edge and Chrome read the same policy names.
constexpr Policy kChromiumPolicies[] = {
    {"", "HomepageLocation", PlaceKind::kText, DatabaseKind::kHome, "home page", false},
    {"", "HomepageIsNewTabPage", PlaceKind::kNumber, std::nullopt, "home page setting", false},
    {"", "RestoreOnStartup", PlaceKind::kNumber, std::nullopt, "start-up setting", false},
    {"RestoreOnStartupURLs", "", PlaceKind::kList, DatabaseKind::kHome, "start-up pages", true},
    {"", "NewTabPageLocation", PlaceKind::kText, DatabaseKind::kHome, "new-tab page", false},
    {"", "DefaultSearchProviderEnabled", PlaceKind::kNumber, std::nullopt, "search engine setting",
     false},
    {"", "DefaultSearchProviderName", PlaceKind::kText, std::nullopt, "search engine name", false},
    {"", "DefaultSearchProviderSearchURL", PlaceKind::kText, DatabaseKind::kSearch, "search engine",
     false},
    {"ExtensionInstallForcelist", "", PlaceKind::kExtensionList, DatabaseKind::kExtension,
     "forced extensions", true},
    {"", "ExtensionSettings", PlaceKind::kExtensionSettings, DatabaseKind::kExtension,
     "extension settings", true},
};

// Firefox nests most of its policies in subkeys, such as "Homepage" or "Extensions\\Install",
// where the Chromium browsers use values on the browser's key.
constexpr Policy kFirefoxPolicies[] = {
    {"Homepage", "URL", PlaceKind::kText, DatabaseKind::kHome, "home page", false},
    {"Homepage", "StartPage", PlaceKind::kText, std::nullopt, "start-up setting", false},
    {"Homepage\\Additional", "", PlaceKind::kList, DatabaseKind::kHome, "start-up pages", true},
    {"", "NewTabPage", PlaceKind::kNumber, std::nullopt, "new-tab page", false},
    {"SearchEngines", "Default", PlaceKind::kText, std::nullopt, "search engine", false},
    {"", "ExtensionSettings", PlaceKind::kExtensionSettings, DatabaseKind::kExtension,
     "extension settings", true},
    {"Extensions\\Install", "", PlaceKind::kExtensionList, DatabaseKind::kExtension,
     "forced extensions", true},
};

// One Internet Explorer page value under the current user's main key, read as the settings store
// reads it, and recorded under the given record name as sealed text.
WatchedPlace IePage(const WatchedPage& page, const char* recordName) {
  WatchedPlace place{};
  place.source = std::make_shared<RegistrySource>(
      RegistryLocation{RegistryRoot::kCurrentUser, kIeMainKey, RegistryView::kDefault},
      page.valueName, PlaceKind::kStoreText, RegistrySource::Options{.watched = true});
  place.group = PlaceGroup::kInternetExplorer;
  place.alert = AlertStyle::kValue;
  place.database = page.database;
  place.identification = Identification::kEveryListing;
  place.undoHolds = true;
  place.record = RecordForm::kSealedText;
  place.recordName = recordName;
  // A missing record entry is kNotCompared here, where the policy and shortcut rows take the
  // present state as the baseline and log it.
  place.missingEntry = MissingEntry::kNotCompared;
  place.heading = page.heading;
  place.sentence = page.sentence;
  place.successRestore = page.successPrefix;
  // Restore and remove share one prefix and one log line each, so both actions are worded as a
  // restore.
  place.successRemove = page.successPrefix;
  place.noticeEnd = ")";
  place.logRestore = page.logRestore;
  place.logRemove = page.logRestore;
  place.logKeep = page.logKeep;
  place.logSpywareRestore = page.logSpywareRestore;
  place.logSpywareRemove = page.logSpywareRestore;
  place.logSpywareKeep = page.logSpywareKeep;
  return place;
}

// Each view's BHO key is a row of its own: a CLSID registered in both views is two
// registrations, each asked about, removed and stored in its view.
WatchedPlace BhoKeyPlace(RegistryView view) {
  // A key whose subkey names are the items, with the view passed through to the location, so the
  // 32-bit and 64-bit keys are read apart.
  WatchedPlace place{};
  place.source = std::make_shared<RegistrySource>(
      RegistryLocation{RegistryRoot::kLocalMachine, kBhoKey, view}, "", PlaceKind::kSubkeys,
      RegistrySource::Options{.watched = true});
  place.group = PlaceGroup::kInternetExplorer;
  place.alert = AlertStyle::kItem;
  place.database = DatabaseKind::kBho;
  place.identification = Identification::kNamed;
  // After a removal the remaining new names of both views wait for the next pass.
  place.undoHolds = true;
  place.waitsForHold = true;
  // Only the 32-bit row sets this, and only the 64-bit row sets mainWindowBefore. Which of the two
  // rows comes first follows the order of kBhoViews.
  place.sharesHoldWithRowBefore = view == RegistryView::k32Bit;
  place.itemQualifier = ViewName(view);
  place.mainWindowBefore = view == RegistryView::k64Bit;
  // Unlike the encoded policy rows, a BHO record is a count plus numbered entries. The 32-bit view
  // keeps its own count value and entry prefix.
  place.record = RecordForm::kCountedList;
  if (view == RegistryView::k32Bit) {
    // Records written before the guard watched the 32-bit view lack its count: what is
    // registered there then was never shown to the user, and asking about every 32-bit
    // BHO of the machine at once would be noise, so it is taken as accepted, once.
    place.recordName = kSavedBho32CountValue;
    place.recordEntryPrefix = kSavedBho32EntryPrefix;
    place.missingEntry = MissingEntry::kTakenAndCount;
    place.baselineLog = kLogFirstViewStart;
    place.baselineLogEnd = kLogFirstViewEnd;
  } else {
    place.recordName = kSavedBhoCountValue;
    // The 64-bit row sets no entry prefix and no baseline log lines, and it treats a missing
    // record as empty rather than as accepted.
    place.missingEntry = MissingEntry::kEmpty;
  }
  place.heading = "WARNING! A BHO (Browser Help Object) has been added!";
  place.sentence = "The following BHO has been added to your system!";
  place.successRemove = kSuccessBhoPrefix;
  // The two messages differ only by what BhoLogMessage adds for the view. Restore and remove both
  // log "removed", since undoing a BHO means taking its key away.
  const std::string removed = BhoLogMessage(kLogBhoRemoved, view);
  const std::string kept = BhoLogMessage(kLogBhoKept, view);
  place.logRestore = removed;
  place.logRemove = removed;
  place.logKeep = kept;
  place.logSpywareRestore = removed;
  place.logSpywareRemove = removed;
  place.logSpywareKeep = kept;
  return place;
}

// One row for each browser, policy and root. For example, Chrome's RestoreOnStartupURLs under HKCU
// reads the list key SOFTWARE\Policies\Google\Chrome\RestoreOnStartupURLs as kList. Its record
// name is kPlaceRecordPrefix, the root's name, a backslash and that key's path, with no value
// suffix.
WatchedPlace PolicyPlace(const Browser& browser, const Policy& policy, RegistryRoot root) {
  const std::string name = browser.name;
  const std::string noun = policy.noun;
  const std::string scope = root == RegistryRoot::kCurrentUser ? "current user" : "machine";
  // The browsers read their policies in the native view; the policy keys are not
  // redirected for 32-bit programs.
  RegistryLocation key{root, browser.key, RegistryView::kDefault};
  if (*policy.subkey) key = key.Sub(policy.subkey);
  WatchedPlace place{};
  place.source = std::make_shared<RegistrySource>(
      key, policy.value, policy.kind,
      RegistrySource::Options{.watched = true, .itemsAreUrls = browser.itemsAreUrls});
  place.group = PlaceGroup::kBrowserPolicy;
  place.alert = AlertStyle::kValue;
  place.database = policy.database;
  place.identification = Identification::kNamed;
  place.remembersRefusal = true;
  place.record = RecordForm::kEncoded;
  // Record names stay distinct because each row differs by root, key path or value name. Homepage
  // "URL" and "StartPage" share a key but differ by value.
  place.recordName = std::string(kPlaceRecordPrefix) + RootName(root) + "\\" + key.path +
                     (*policy.value ? std::string("\\") + policy.value : std::string());
  place.missingEntry = MissingEntry::kTakenAndSaid;

  place.banner = "BROWSER SETTINGS CHANGED!";
  // A forced extension gets its own heading; the other policies take the noun and pick "have" or
  // "has" by plural, e.g. "Your Edge start-up pages have been set by a policy!".
  if (policy.kind == PlaceKind::kExtensionList) {
    place.heading = "WARNING! An extension has been forced into " + name + " by a policy!";
  } else {
    place.heading = "WARNING! Your " + name + " " + noun + (policy.plural ? " have" : " has") +
                    " been set by a policy!";
  }
  // The scope word tells the user whether the machine or the current user's policy changed, since
  // both roots get a row of their own.
  place.sentence = "Your " + name + " " + scope + " " + noun + " policy has been changed from";
  place.successRestore = "Old " + name + " " + noun + " policy restored (";
  place.successRemove = name + " " + noun + " policy removed (";
  place.noticeEnd = ")";
  const std::string detected = " - New " + name + " " + scope + " " + noun + " policy detected";
  place.logRestore = detected + " - action: restore";
  place.logRemove = detected + " - action: remove";
  place.logKeep = detected + " - action: keep";
  place.logSpywareRestore = detected + " (spyware) - action: restore";
  place.logSpywareRemove = detected + " (spyware) - action: remove";
  place.logSpywareKeep = detected + " (spyware) - action: keep";
  return place;
}

// The three page rows must stay at indexes 0 to 2, since PageRow indexes the table directly. Edge
// and Chrome then add 2 roots times 10 policies each, 40 rows at 3 to 42, and Firefox adds 2 times
// 7, 14 rows at 43 to 56.
std::vector<WatchedPlace> BuildTable() {
  std::vector<WatchedPlace> table;
  table.push_back(IePage(kWatchedPages[0], kSavedSearchPageValue));
  table.push_back(IePage(kWatchedPages[1], kSavedDefaultPageValue));
  table.push_back(IePage(kWatchedPages[2], kSavedStartPageValue));
  for (const Browser* browser : {&kEdge, &kChrome}) {
    for (RegistryRoot root : {RegistryRoot::kLocalMachine, RegistryRoot::kCurrentUser}) {
      for (const Policy& policy : kChromiumPolicies) {
        table.push_back(PolicyPlace(*browser, policy, root));
      }
    }
  }
  for (RegistryRoot root : {RegistryRoot::kLocalMachine, RegistryRoot::kCurrentUser}) {
    for (const Policy& policy : kFirefoxPolicies) {
      table.push_back(PolicyPlace(kFirefox, policy, root));
    }
  }
  for (RegistryView view : kBhoViews) table.push_back(BhoKeyPlace(view));
  AddExtensionRows(table);
  AddBrowserSettingRows(table);
  AddShortcutRows(table);
  AddNetworkRows(table);
  return table;
}

}  // namespace

// A function-local static is built on first call only, and C++ makes that initialization
// thread-safe. The table never changes afterwards, so the references handed out stay valid.
const std::vector<WatchedPlace>& WatchedPlaces() {
  static const std::vector<WatchedPlace> table = BuildTable();
  return table;
}

// The Page value is cast straight to an index, so its numbers must match the order of the IE rows
// at the head of BuildTable.
const WatchedPlace& PageRow(Page page) {
  return WatchedPlaces()[static_cast<std::size_t>(page)];
}

const WatchedPlace& BhoRow(RegistryView view) {
  // The pointers are looked up once. Each view's record name comes from a fresh BhoKeyPlace built
  // only to read it, so the name always matches the row the table holds.
  static const std::array<const WatchedPlace*, kBhoViewCount> rows = [] {
    std::array<const WatchedPlace*, kBhoViewCount> found{};
    const std::vector<WatchedPlace>& table = WatchedPlaces();
    for (RegistryView each : kBhoViews) {
      const std::string name = BhoKeyPlace(each).recordName;
      for (const WatchedPlace& place : table) {
        // Record names are distinct in the table, so at most one row matches each view.
        if (place.recordName == name) found[ViewIndex(each)] = &place;
      }
    }
    return found;
  }();
  return *rows[ViewIndex(view)];
}

}  // namespace quillfence
