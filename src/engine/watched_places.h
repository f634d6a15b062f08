// The table of watched places: every registry value, list or key the guard compares with
// its baseline, with the texts of its alert, success notice and log lines. Internet
// Explorer's three pages and the BHO key are rows like the browser policies of Edge,
// Chrome and Firefox; watching one more place means adding one row.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/names.h"
#include "settings/registry_view.h"

namespace quillfence {

enum class Hive { kCurrentUser, kLocalMachine };

enum class PlaceKind {
  kText,               // a text value, compared as a whole
  kNumber,             // a DWORD value, compared as its decimal text
  kExtensionSettings,  // a JSON text value; the extensions it forces are shown
  kList,               // a key whose values "1", "2", ... are the items
  kExtensionList,      // a list whose items are extensions, "<id>;<update URL>"
  kSubkeys,            // a key whose subkey names are the items (the BHOs)
};

// The groups the user can switch: the browser policies may be managed on purpose by an
// administrator.
enum class PlaceGroup { kInternetExplorer, kBrowserPolicy };

struct WatchedPlace {
  Hive hive;
  // The view of the registry the row is read in (the program's own unless it says 32-bit).
  RegistryView view;
  std::string key;    // below the hive
  std::string value;  // the value name; empty for lists and keys
  PlaceKind kind;
  PlaceGroup group;
  // The spyware list a new value or item is looked up in to name the spyware; none for
  // settings that are only switches.
  std::optional<DatabaseKind> database;
  std::string browser;  // "IE", "Edge", "Chrome", "Firefox"
  // Name of the row's entry in the stored record; fixed once chosen.
  std::string recordName;

  std::string heading;         // alert label mainwarning
  std::string sentence;        // alert label subtitlemain
  std::string successRestore;  // followed by the restored value and ")"
  std::string successRemove;   // followed by the removed value (and ")" for policies)
  std::string logRestore;      // the old value or item written back
  std::string logRemove;       // a value or item that was not there before deleted
  std::string logKeep;
  std::string logSpywareRestore;
  std::string logSpywareRemove;
  std::string logSpywareKeep;

  bool IsList() const {
    return kind == PlaceKind::kList || kind == PlaceKind::kExtensionList ||
           kind == PlaceKind::kSubkeys;
  }
  bool IsExtension() const {
    return kind == PlaceKind::kExtensionList || kind == PlaceKind::kExtensionSettings;
  }
};

// Every watched place, in the order in which a check visits them: the IE pages (search,
// default, start), then the policies of Edge, Chrome and Firefox, each in HKLM (which wins
// over HKCU in the browsers) and then HKCU, then the BHO key.
const std::vector<WatchedPlace>& WatchedPlaces();

// Indexes of the IE page rows and the BHO row in WatchedPlaces().
inline constexpr std::size_t kSearchPageRow = 0;
inline constexpr std::size_t kDefaultPageRow = 1;
inline constexpr std::size_t kStartPageRow = 2;
std::size_t BhoRow();

// The record entry that says the browser policies' entries are present and valid.
extern const char kSavedPoliciesValue[];

// Appended to a failed undo's log line when the registry refused access: the place can
// only be changed by an administrator.
inline constexpr char kNeedsAdministrator[] = " - needs administrator rights";

// Logged when the stored record has no entry for a watched place (a record of an earlier
// build, or one saved while the browser policies were not watched).
inline constexpr char kLogPlacesBaseline[] =
    " - Browser policies not in the stored record - present state taken as baseline";

}  // namespace quillfence
