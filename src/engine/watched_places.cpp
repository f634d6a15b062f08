/*
 * Builds the fixed table of watched registry places once, on first use. It holds the three IE page
 * values, then every Chromium policy for Edge and then Chrome, then every Firefox policy, each set
 * in HKLM and then HKCU, and last the BHO key. IePage, PolicyPlace and BhoKeyPlace each fill one
 * row's location, kind, database and alert and log texts. The policy rows build their texts from
 * the browser name, the scope and the noun. The order in BuildTable fixes the row indexes that
 * callers rely on: the IE pages at 0 to 2 and the BHO key at the end, which BhoRow works out from
 * the size.
 */
#include "engine/watched_places.h"

#include "engine/names.h"
#include "engine/record_names.h"

namespace quillfence {

// This flag's value name starts with the same two bytes as kPolicyRecordPrefix, the prefix of the
// policy entries' names.
const char kSavedPoliciesValue[] = "\x16\x1dpolicies";

namespace {

// Policy entries of the record are named by this prefix and the row's place, so that a
// row added later never takes over the entry of another.
constexpr char kPolicyRecordPrefix[] = "\x16\x1d";

// One browser's display name and its policy key; a row is made from it for each of the two hives.
struct Browser {
  const char* name;
  const char* key;  // below HKLM and HKCU
};

// One policy a browser reads, below the browser's key.
struct Policy {
  // When not empty, it is added to the browser key after a backslash.
  const char* subkey;  // "" for the browser's key itself
  const char* value;   // "" for a list key
  PlaceKind kind;
  std::optional<DatabaseKind> database;
  const char* noun;  // what the user knows it as
  // Chooses "have" over "has" in the alert heading.
  bool plural;
};

constexpr Browser kEdge = {"Edge", "SOFTWARE\\Policies\\Microsoft\\Edge"};
constexpr Browser kChrome = {"Chrome", "SOFTWARE\\Policies\\Google\\Chrome"};
constexpr Browser kFirefox = {"Firefox", "SOFTWARE\\Policies\\Mozilla\\Firefox"};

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

// Firefox keeps most policies in subkeys; a list subkey such as Homepage\Additional holds the
// items as its values.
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

// Removing a page uses the same success and log texts as restoring it, since logRemove and
// logSpywareRemove copy the restore lines.
WatchedPlace IePage(const WatchedPage& page, const char* recordName) {
  WatchedPlace place{};
  place.hive = Hive::kCurrentUser;
  place.view = RegistryView::kDefault;
  place.key = kIeMainKey;
  place.value = page.valueName;
  place.kind = PlaceKind::kText;
  place.group = PlaceGroup::kInternetExplorer;
  place.database = page.database;
  place.browser = "IE";
  place.recordName = recordName;
  place.heading = page.heading;
  place.sentence = page.sentence;
  place.successRestore = page.successPrefix;
  place.successRemove = page.successPrefix;
  place.logRestore = page.logRestore;
  place.logRemove = page.logRestore;
  place.logKeep = page.logKeep;
  place.logSpywareRestore = page.logSpywareRestore;
  place.logSpywareRemove = page.logSpywareRestore;
  place.logSpywareKeep = page.logSpywareKeep;
  return place;
}

// The BHO row reads the subkey names below kBhoKey in HKLM and has no successRestore. Its three
// logRestore/logRemove lines use the removed text, and its keep lines use the kept text.
WatchedPlace BhoKeyPlace() {
  WatchedPlace place{};
  place.hive = Hive::kLocalMachine;
  place.view = RegistryView::kDefault;
  place.key = kBhoKey;
  place.kind = PlaceKind::kSubkeys;
  place.group = PlaceGroup::kInternetExplorer;
  place.database = DatabaseKind::kBho;
  place.browser = "IE";
  place.recordName = kSavedBhoCountValue;
  place.heading = "WARNING! A BHO (Browser Help Object) has been added!";
  place.sentence = "The following BHO has been added to your system!";
  place.successRemove = kSuccessBhoPrefix;
  place.logRestore = kLogBhoRemoved;
  place.logRemove = kLogBhoRemoved;
  place.logKeep = kLogBhoKept;
  place.logSpywareRestore = kLogBhoRemoved;
  place.logSpywareRemove = kLogBhoRemoved;
  place.logSpywareKeep = kLogBhoKept;
  return place;
}

WatchedPlace PolicyPlace(const Browser& browser, const Policy& policy, Hive hive) {
  const std::string name = browser.name;
  const std::string noun = policy.noun;
  // Any hive other than kCurrentUser is kLocalMachine, shown as "machine".
  const std::string scope = hive == Hive::kCurrentUser ? "current user" : "machine";
  WatchedPlace place{};
  place.hive = hive;
  // The browsers read their policies in the native view; the policy keys are not
  // redirected for 32-bit programs.
  place.view = RegistryView::kDefault;
  place.key = browser.key;
  // Testing the first character skips empty subkeys. For example, Firefox's "Homepage\Additional"
  // gives the key "SOFTWARE\Policies\Mozilla\Firefox\Homepage\Additional".
  if (*policy.subkey) place.key += std::string("\\") + policy.subkey;
  place.value = policy.value;
  place.kind = policy.kind;
  place.group = PlaceGroup::kBrowserPolicy;
  place.database = policy.database;
  place.browser = name;
  // For example, Edge's HomepageLocation in HKCU becomes the prefix followed by
  // "HKCU\SOFTWARE\Policies\Microsoft\Edge\HomepageLocation". A list policy has no value, so its
  // name ends at the key.
  place.recordName = std::string(kPolicyRecordPrefix) +
                     (hive == Hive::kCurrentUser ? "HKCU\\" : "HKLM\\") + place.key +
                     (place.value.empty() ? "" : "\\" + place.value);

  // A forced extension list gets its own heading; every other policy uses the noun with "has" or
  // "have".
  if (policy.kind == PlaceKind::kExtensionList) {
    place.heading = "WARNING! An extension has been forced into " + name + " by a policy!";
  } else {
    // For example, Chrome's start-up pages give "WARNING! Your Chrome start-up pages have been set
    // by a policy!"
    place.heading = "WARNING! Your " + name + " " + noun + (policy.plural ? " have" : " has") +
                    " been set by a policy!";
  }
  // For example, "Your Firefox machine home page policy has been changed from".
  place.sentence = "Your " + name + " " + scope + " " + noun + " policy has been changed from";
  place.successRestore = "Old " + name + " " + noun + " policy restored (";
  place.successRemove = name + " " + noun + " policy removed (";
  // All six log lines start with this text and differ only in the spyware mark and the action.
  const std::string detected = " - New " + name + " " + scope + " " + noun + " policy detected";
  place.logRestore = detected + " - action: restore";
  place.logRemove = detected + " - action: remove";
  place.logKeep = detected + " - action: keep";
  place.logSpywareRestore = detected + " (spyware) - action: restore";
  place.logSpywareRemove = detected + " (spyware) - action: remove";
  place.logSpywareKeep = detected + " (spyware) - action: keep";
  return place;
}

// With ten Chromium and seven Firefox policies, there are 3 + 2×2×10 + 2×7 + 1 = 58 rows.
std::vector<WatchedPlace> BuildTable() {
  std::vector<WatchedPlace> table;
  // The first three kWatchedPages are paired with the search, default and start record names, in
  // the same order as kSearchPageRow to kStartPageRow.
  table.push_back(IePage(kWatchedPages[0], kSavedSearchPageValue));
  table.push_back(IePage(kWatchedPages[1], kSavedDefaultPageValue));
  table.push_back(IePage(kWatchedPages[2], kSavedStartPageValue));
  // Edge comes before Chrome, and within each browser HKLM comes before HKCU, so the HKLM rows are
  // visited first.
  for (const Browser* browser : {&kEdge, &kChrome}) {
    for (Hive hive : {Hive::kLocalMachine, Hive::kCurrentUser}) {
      for (const Policy& policy : kChromiumPolicies) {
        table.push_back(PolicyPlace(*browser, policy, hive));
      }
    }
  }
  for (Hive hive : {Hive::kLocalMachine, Hive::kCurrentUser}) {
    for (const Policy& policy : kFirefoxPolicies) {
      table.push_back(PolicyPlace(kFirefox, policy, hive));
    }
  }
  // The BHO key must stay the last row, because BhoRow takes the last index.
  table.push_back(BhoKeyPlace());
  return table;
}

}  // namespace

// A function-local static is built once, even if the first calls come at the same time, and every
// caller shares that table.
const std::vector<WatchedPlace>& WatchedPlaces() {
  static const std::vector<WatchedPlace> table = BuildTable();
  return table;
}

// This is 57 with the table as built, and it follows the table if rows are added before the BHO
// key.
std::size_t BhoRow() {
  return WatchedPlaces().size() - 1;
}

}  // namespace quillfence
