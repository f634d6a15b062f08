// The browsers' shortcuts: the rows this kind of place adds to the table.
#include "places/shortcut_rows.h"

#include <memory>

#include "engine/record_names.h"
#include "places/launch_commands.h"
#include "places/shortcut_source.h"
#include "settings/file_snapshot.h"

namespace quillfence {

// Builds the shortcut row around a ShortcutSource for the given folders. Its record goes under
// kPlaceRecordPrefix plus "shortcuts". When that record has no entry, the row takes the present
// state as its baseline and logs baselineLog. A refusal is remembered, so a declined change is not
// asked about again.
WatchedPlace ShortcutRow(std::vector<ShortcutFolder> folders, std::string cachePath) {
  WatchedPlace place{};
  place.source = std::make_shared<ShortcutSource>(std::move(folders), std::move(cachePath));
  place.group = PlaceGroup::kShortcuts;
  place.alert = AlertStyle::kValue;
  place.database = DatabaseKind::kHome;
  place.identification = Identification::kNamed;
  place.remembersRefusal = true;
  place.record = RecordForm::kEncoded;
  place.recordName = std::string(kPlaceRecordPrefix) + "shortcuts";
  place.missingEntry = MissingEntry::kTakenAndSaid;
  place.banner = "BROWSER SHORTCUT CHANGED!";
  place.heading = "WARNING! A browser shortcut has been changed!";
  place.sentence = "The shortcut that starts your browser has been changed from";
  place.successRestore = "Old shortcut restored (";
  place.successRemove = "Shortcut arguments removed (";
  place.noticeEnd = ")";
  // All six action lines share one prefix and differ only by suffix. Remove means dropping the
  // arguments, which matches ShortcutSource's undo of a new shortcut.
  const std::string detected = " - New browser shortcut change detected";
  place.logRestore = detected + " - action: restore";
  place.logRemove = detected + " - action: remove arguments";
  place.logKeep = detected + " - action: keep";
  place.logSpywareRestore = detected + " (spyware) - action: restore";
  place.logSpywareRemove = detected + " (spyware) - action: remove arguments";
  place.logSpywareKeep = detected + " (spyware) - action: keep";
  place.baselineLog =
      " - Browser shortcuts not in the stored record - present state taken as baseline";
  return place;
}

// Returns LOCALAPPDATA\Quillfence\shortcuts.kept, or an empty path when the variable reads as
// empty. ShortcutSource then keeps no readings, and each start opens every link again.
std::string ShortcutCachePath() {
  const std::string local = EnvironmentText("LOCALAPPDATA");
  if (local.empty()) return {};
  return JoinPath(JoinPath(local, "Quillfence"), "shortcuts.kept");
}

// The same row settings as the shortcut row, but its source reads launch commands under both the
// current user and the machine root. Its remove action removes the command itself rather than
// arguments.
WatchedPlace LaunchCommandRow() {
  WatchedPlace place{};
  place.source = std::make_shared<LaunchCommandSource>(
      std::vector<RegistryRoot>{RegistryRoot::kCurrentUser, RegistryRoot::kLocalMachine});
  place.group = PlaceGroup::kShortcuts;
  place.alert = AlertStyle::kValue;
  place.database = DatabaseKind::kHome;
  place.identification = Identification::kNamed;
  place.remembersRefusal = true;
  place.record = RecordForm::kEncoded;
  place.recordName = std::string(kPlaceRecordPrefix) + "launch commands";
  place.missingEntry = MissingEntry::kTakenAndSaid;
  place.banner = "BROWSER LAUNCH COMMAND CHANGED!";
  place.heading = "WARNING! The command that opens your browser has been changed!";
  place.sentence = "The command Windows runs to open links in your browser has been changed from";
  place.successRestore = "Old launch command restored (";
  place.successRemove = "Launch command removed (";
  place.noticeEnd = ")";
  const std::string detected = " - New browser launch command change detected";
  place.logRestore = detected + " - action: restore";
  place.logRemove = detected + " - action: remove";
  place.logKeep = detected + " - action: keep";
  place.logSpywareRestore = detected + " (spyware) - action: restore";
  place.logSpywareRemove = detected + " (spyware) - action: remove";
  place.logSpywareKeep = detected + " (spyware) - action: keep";
  place.baselineLog =
      " - Browser launch commands not in the stored record - present state taken as baseline";
  return place;
}

// Appends the shortcut row, then the launch command row. Their positions in the table follow from
// where BuildTable calls this, after the policy and BHO rows.
void AddShortcutRows(std::vector<WatchedPlace>& table) {
  table.push_back(ShortcutRow(SystemShortcutFolders(), ShortcutCachePath()));
  table.push_back(LaunchCommandRow());
}

}  // namespace quillfence
