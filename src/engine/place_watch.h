// What the engine does the same way for every watched place: comparing a baseline with the
// present state, taking an accepted change into the baseline, applying an undo to what a
// check last saw, and the record's form of a state. A value is compared as one text; a
// list as the multiset of its items' texts, so that a list renumbered without a new item
// is no change, and every item added or removed is a change; a set of names by the names
// that are not accepted, each once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/place_source.h"
#include "engine/watched_place.h"

namespace quillfence {

// Whether two states of a value place are the same value: by type and bytes when both were
// read with their type, otherwise (a baseline of an earlier build's record) by their text.
bool SameValue(const PlaceState& baseline, const PlaceState& current);
// A baseline known by its text alone takes the type of a present value that reads alike,
// so that the record stores it with its type from the next save on.
void AdoptType(PlaceState& baseline, const PlaceState& current);
// The same for the items of a keyed place: an item known by its text alone takes the value
// of the present item of that name and text.
void AdoptItemValues(PlaceState& baseline, const PlaceState& current);

// The changes from baseline to current, in a stable order: for a list, the added items in
// the list's order (by number), then the removed ones.
std::vector<PlaceChange> ComparePlace(const WatchedPlace& place, std::size_t row,
                                      const PlaceState& baseline, const PlaceState& current);

// How a pass asks about a row's changes. A list's items are texts without a name of their
// own, and a thousand of them written at once are one act: all the changes a pass finds in
// a list are one question. Every other place asks one question per change, but at most
// kSeparateQuestions while a flood lasts; the rest of it is one question.
bool AskedTogether(const WatchedPlace& place);
inline constexpr std::size_t kSeparateQuestions = 5;

// NO: the baseline takes the changes in.
void AcceptChange(const WatchedPlace& place, const PlaceChange& change, PlaceState& baseline);
void AcceptChanges(const WatchedPlace& place, const std::vector<PlaceChange>& changes,
                   PlaceState& baseline);

// A successful YES: the state as the undo has left it.
void ApplyUndo(const WatchedPlace& place, const PlaceChange& change, PlaceState& state);
void ApplyUndos(const WatchedPlace& place, const std::vector<PlaceChange>& changes,
                PlaceState& state);

// The record's form of a state (before enciphering) and back; nullopt when the text is
// not one this build wrote.
std::string EncodeState(const WatchedPlace& place, const PlaceState& state);
std::optional<PlaceState> DecodeState(const WatchedPlace& place, const std::string& text);

}  // namespace quillfence
