// The browsers' shortcuts: the rows this kind of place adds to the table.
#include "engine/shortcut_rows.h"

#include <memory>

#include "engine/shortcut_source.h"

namespace quillfence {

// Each call makes its own ShortcutSource, which owns the given folders and is shared through the
// row; AddShortcutRows passes the system's folders.
WatchedPlace ShortcutRow(std::vector<ShortcutFolder> folders) {
  WatchedPlace place{};
  place.source = std::make_shared<ShortcutSource>(std::move(folders));
  place.group = PlaceGroup::kShortcuts;
  place.alert = AlertStyle::kValue;
  place.database = DatabaseKind::kHome;
  place.identification = Identification::kNamed;
  place.remembersRefusal = true;
  place.browser = "Shortcuts";
  place.record = RecordForm::kEncoded;
  place.recordName = "\x16\x1dshortcuts";
  // With no stored entry, the present shortcuts become the baseline. The start-up check logs
  // baselineLog once per distinct text and saves afterwards, without asking.
  place.missingEntry = MissingEntry::kTakenAndSaid;
  place.banner = "BROWSER SHORTCUT CHANGED!";
  place.heading = "WARNING! A browser shortcut has been changed!";
  place.sentence = "The shortcut that starts your browser has been changed from";
  place.successRestore = "Old shortcut restored (";
  place.successRemove = "Shortcut arguments removed (";
  place.noticeEnd = ")";
  // The six log texts share this prefix and differ only in the spyware mark and the action.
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

// Appends one row for the system's shortcut folders to the end of the table.
void AddShortcutRows(std::vector<WatchedPlace>& table) {
  table.push_back(ShortcutRow(SystemShortcutFolders()));
}

}  // namespace quillfence
