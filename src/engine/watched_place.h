// What the engine knows of a watched place: a row of the table it is given, with the texts
// of its alert, success notice and log lines and the attributes that set the row's
// behaviour, and the source that reads and undoes the place. The engine reads, compares,
// decides, stores and watches every row the same way, through its source; it knows no
// kind of place, and whoever builds the table (src/places) knows them all.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/names.h"
#include "engine/place_source.h"

namespace quillfence {

// The groups of places. Every group but Internet Explorer's can be switched off by the
// user: the browser policies may be managed on purpose by an administrator, and the
// others are places where programs the user chose also write.
enum class PlaceGroup {
  kInternetExplorer,
  kBrowserPolicy,
  kExtensions,       // extensions, whichever door they come in by
  kBrowserSettings,  // the browsers' own home page, start-up pages and search engine
  kShortcuts,        // the browsers' shortcuts
  kNetwork,          // proxy, PAC, root certificates, hosts
};
inline constexpr std::size_t kPlaceGroupCount = 6;

// Logged when the stored record has no entry for a watched place (a record of an earlier
// build, or one saved while the browser policies were not watched).
inline constexpr char kLogPlacesBaseline[] =
    " - Browser policies not in the stored record - present state taken as baseline";

struct GroupInfo {
  PlaceGroup group;
  const char* name;    // as the main window and the settings dialog show it
  const char* option;  // the stored option's value name, for a switchable group
  const char* check;   // the settings dialog's check box
};

// The switchable groups, in the order the windows show them.
const std::vector<GroupInfo>& SwitchableGroups();
const GroupInfo& InfoOf(PlaceGroup group);

// Which alert asks about a change: the value alert (old and new value) or the item alert
// (a new item with its class registration, the BHO alert).
enum class AlertStyle { kValue, kItem };

// How a new value is looked up in the row's spyware database.
enum class Identification {
  // Every listing of the present value is asked about on its own, naming the spyware,
  // before (and instead of) the plain question; the start-up check asks the plain one.
  kEveryListing,
  // The question about a change names the first listing of what the change brings.
  kNamed,
};

// How the row's entry of the stored record is written.
enum class RecordForm {
  kSealedText,   // the enciphered state text under recordName
  kCountedList,  // the item count under recordName, item i under recordEntryPrefix + i
  kEncoded,      // the enciphered state in the record's own encoding under recordName
};

// What the start-up check does when the record has no entry for the row.
enum class MissingEntry {
  kNotCompared,    // the present state stays the baseline, silently
  kEmpty,          // compared with an empty state: every present item is new
  kTakenAndCount,  // the present state is accepted; the log says how many items
  kTakenAndSaid,   // the present state is accepted; the log says so once per start
};

struct WatchedPlace {
  // Where the row reads its state and how it undoes a change.
  std::shared_ptr<const Source> source;
  PlaceGroup group = PlaceGroup::kInternetExplorer;
  AlertStyle alert = AlertStyle::kValue;
  // The spyware list a new value or item is looked up in; none for settings that are only
  // switches.
  std::optional<DatabaseKind> database;
  Identification identification = Identification::kNamed;
  // A YES, whether its undo succeeds or fails, holds back the questions of the rows that
  // wait for it. A periodic check lifts the hold when it reaches a waiting row that does
  // not share the hold of the row before; the start-up check never lifts it, so that an
  // undo at start leaves the BHO questions to the first tick.
  bool undoHolds = false;
  bool waitsForHold = false;
  bool sharesHoldWithRowBefore = false;
  // A refused undo is not asked about again until the place changes once more.
  bool remembersRefusal = false;
  // The start-up check shows the main window before it compares this row.
  bool mainWindowBefore = false;

  RecordForm record = RecordForm::kEncoded;
  // Name of the row's entry in the stored record; fixed once chosen.
  std::string recordName;
  std::string recordEntryPrefix;
  MissingEntry missingEntry = MissingEntry::kNotCompared;

  std::string banner;          // alert label above the heading; empty keeps the alert's own
  std::string heading;         // alert label mainwarning
  std::string sentence;        // alert label subtitlemain
  std::string successRestore;  // followed by the restored value and noticeEnd
  std::string successRemove;   // followed by the removed value and noticeEnd
  std::string noticeEnd;
  std::string logRestore;  // the old value or item written back
  std::string logRemove;   // a value or item that was not there before deleted
  std::string logKeep;
  std::string logSpywareRestore;
  std::string logSpywareRemove;
  std::string logSpywareKeep;
  // Logged when an undo waits for the place's owner to let go of it.
  std::string logLater;
  // Logged once per start when the record has no entry for the row and its present state
  // is taken (MissingEntry::kTakenAndSaid); rows with the same text say it once.
  std::string baselineLog = kLogPlacesBaseline;
  // With MissingEntry::kTakenAndCount the log says baselineLog, the number of items taken,
  // and this.
  std::string baselineLogEnd;
  // For the item alert: what stands in brackets after the item (the registry view of a
  // BHO key); empty: nothing.
  std::string itemQualifier;

  Shape shape() const { return source->shape(); }
};

// Appended to a failed undo's log line when the registry refused access: the place can
// only be changed by an administrator.
inline constexpr char kNeedsAdministrator[] = " - needs administrator rights";

}  // namespace quillfence
