// Reading, comparing, undoing and storing the state of the watched places that are values
// or lists of values (the browser policies). A value is compared as one text; a list as
// the multiset of its items' texts, so that a list renumbered without a new item is no
// change, and every item added or removed is asked about on its own.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/extensions.h"
#include "engine/watched_places.h"
#include "settings/registry_values.h"

namespace quillfence {

struct PlaceState {
  std::string text;               // value rows: the value, or "<none>" when missing
  std::vector<NamedValue> items;  // list rows: the values of the list key

  bool operator==(const PlaceState&) const = default;
};

// The state of a row that does not exist.
PlaceState MissingState(const WatchedPlace& place);

// Reads present states, opening each key once per pass: most policy keys do not exist on
// a machine, and a tick should cost one failed open for each of them, not one per value.
class PlaceReader {
 public:
  PlaceState Read(const WatchedPlace& place);

 private:
  const RegistryKey& Key(const WatchedPlace& place);
  std::map<std::tuple<Hive, RegistryView, std::string>, RegistryKey> keys_;
};

struct PlaceChange {
  std::size_t row = 0;
  // What the alert shows as old and new value.
  std::string oldValue;
  std::string newValue;
  // List rows: the item that was added (present now) or removed (in the baseline).
  std::optional<NamedValue> item;
  bool itemAdded = false;
  // Extensions that the change forces: the item's extension, or those an ExtensionSettings
  // text forces that its baseline did not.
  std::vector<ForcedExtension> extensions;
  // What the spyware databases are asked about: the new value, the new item, or the
  // identifiers of the forced extensions.
  std::vector<std::string> lookups;
};

// The changes from baseline to current, in a stable order: for a list, the added items in
// list order, then the removed ones.
std::vector<PlaceChange> ComparePlace(const WatchedPlace& place, std::size_t row,
                                      const PlaceState& baseline, const PlaceState& current);

// YES: puts the old value or item back, or deletes what was not there before. 0 on
// success, otherwise the Windows error code.
std::int32_t UndoChange(const WatchedPlace& place, const PlaceChange& change);

// NO: the baseline takes the change in.
void AcceptChange(const WatchedPlace& place, const PlaceChange& change, PlaceState& baseline);

// The record's form of a state (before enciphering) and back; nullopt when the text is
// not one this build wrote.
std::string EncodeState(const WatchedPlace& place, const PlaceState& state);
std::optional<PlaceState> DecodeState(const WatchedPlace& place, const std::string& text);

// What an extension question shows about the extensions: identifier and update URL each.
std::string DescribeExtensions(const std::vector<ForcedExtension>& extensions);

}  // namespace quillfence
