#include "engine/place_watch.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "engine/names.h"
#include "engine/state_encoding.h"

namespace quillfence {
namespace {

using TextCounts = std::unordered_map<std::string, std::size_t>;

TextCounts CountTexts(const std::vector<NamedValue>& items) {
  TextCounts counts;
  counts.reserve(items.size());
  for (const NamedValue& item : items) ++counts[item.text];
  return counts;
}

// Removes the first `count` items of each text in one pass, or with `every` all of them.
void RemoveTexts(std::vector<NamedValue>& items, TextCounts counts, bool every) {
  if (counts.empty()) return;
  std::erase_if(items, [&](const NamedValue& item) {
    auto it = counts.find(item.text);
    if (it == counts.end() || it->second == 0) return false;
    if (!every) --it->second;
    return true;
  });
}

// The order in which a browser reads a numbered list: by number, names that are no number
// after them. The registry lists values in an order of its own ("1", "10", "100", "2").
bool BeforeInList(const PlaceChange& a, const PlaceChange& b) {
  auto number = [](const std::string& name) -> std::optional<std::uint64_t> {
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), value);
    if (name.empty() || error != std::errc() || end != name.data() + name.size()) {
      return std::nullopt;
    }
    return value;
  };
  const std::optional<std::uint64_t> first = number(a.item->name);
  const std::optional<std::uint64_t> second = number(b.item->name);
  if (first && second) return *first < *second;
  if (first || second) return first.has_value();
  return a.item->name < b.item->name;
}
// Values that read alike and differ in type (a REG_BINARY and the REG_SZ text of its bytes)
// are told apart by their types.
void TellTypesApart(PlaceChange& change) {
  if (change.oldTyped && change.newTyped && change.oldValue == change.newValue) {
    change.oldValue += " (" + TypeName(change.oldTyped->type) + ")";
    change.newValue += " (" + TypeName(change.newTyped->type) + ")";
  }
}

}  // namespace

bool SameValue(const PlaceState& baseline, const PlaceState& current) {
  if (baseline.typed && current.typed) return *baseline.typed == *current.typed;
  // An entry of an earlier build's record holds only the text; a missing value has no type.
  return baseline.text == current.text && (!baseline.typed || current.text != kNone) &&
         (!current.typed || baseline.text != kNone);
}

void AdoptType(PlaceState& baseline, const PlaceState& current) {
  if (!baseline.typed && current.typed && baseline.text == current.text) {
    baseline.typed = current.typed;
  }
}

void AdoptItemValues(PlaceState& baseline, const PlaceState& current) {
  // Only while some item of the baseline lacks its value and the present ones have
  // theirs, so that a place whose items carry no value costs one look here.
  auto untyped = [](const NamedValue& item) { return !item.typed; };
  if (std::none_of(current.items.begin(), current.items.end(),
                   [](const NamedValue& item) { return item.typed.has_value(); }) ||
      std::none_of(baseline.items.begin(), baseline.items.end(), untyped)) {
    return;
  }
  std::unordered_map<std::string_view, const NamedValue*> present;
  present.reserve(current.items.size());
  for (const NamedValue& item : current.items) present.try_emplace(item.name, &item);
  for (NamedValue& item : baseline.items) {
    if (item.typed) continue;
    auto it = present.find(item.name);
    if (it != present.end() && it->second->text == item.text) item.typed = it->second->typed;
  }
}

namespace {

// The changes of one row as a comparison finds them: each is described by the row's source
// and kept only when the source asks about it, whatever the shape.
class Changes {
 public:
  Changes(const WatchedPlace& place, std::size_t row, const PlaceState& baseline,
          const PlaceState& current)
      : place_(place), row_(row), baseline_(baseline), current_(current) {}

  const PlaceState& baseline() const { return baseline_; }
  const PlaceState& current() const { return current_; }
  const Source& source() const { return *place_.source; }

  PlaceChange Make() const {
    PlaceChange change;
    change.row = row_;
    return change;
  }
  void Offer(PlaceChange change) {
    place_.source->Describe(change, baseline_, current_);
    TellTypesApart(change);
    if (place_.source->Asks(change)) found_.push_back(std::move(change));
  }
  void Added(const NamedValue& item, std::size_t acceptedCount) {
    PlaceChange change = Make();
    change.oldValue = kNone;
    change.newValue = item.text;
    change.item = item;
    change.itemAdded = true;
    change.acceptedCount = acceptedCount;
    Offer(std::move(change));
  }
  // A list's items are texts: a removed one is put back as its text, not with a type.
  void Removed(const NamedValue& item, std::size_t acceptedCount, bool withType) {
    PlaceChange change = Make();
    change.oldValue = item.text;
    change.newValue = kNone;
    if (withType) change.oldTyped = item.typed;
    change.item = item;
    change.acceptedCount = acceptedCount;
    Offer(std::move(change));
  }
  std::vector<PlaceChange>& found() { return found_; }

 private:
  const WatchedPlace& place_;
  std::size_t row_;
  const PlaceState& baseline_;
  const PlaceState& current_;
  std::vector<PlaceChange> found_;
};

void CompareValue(Changes& changes) {
  if (SameValue(changes.baseline(), changes.current())) return;
  PlaceChange change = changes.Make();
  change.oldValue = changes.baseline().text;
  change.newValue = changes.current().text;
  change.oldTyped = changes.baseline().typed;
  change.newTyped = changes.current().typed;
  changes.Offer(std::move(change));
}

// Items by name: a name that is new, gone, or holds another text (or value, unless the
// source compares texts only). The first of a name counts; a source gives each name once.
void CompareKeyed(Changes& changes) {
  const std::vector<NamedValue>& baseline = changes.baseline().items;
  const bool values = !changes.source().ComparesTextOnly();
  std::unordered_map<std::string_view, const NamedValue*> known;
  known.reserve(baseline.size());
  for (const NamedValue& item : baseline) known.try_emplace(item.name, &item);
  std::unordered_set<std::string_view> present;
  present.reserve(changes.current().items.size());
  for (const NamedValue& item : changes.current().items) {
    if (!present.insert(item.name).second) continue;
    auto it = known.find(item.name);
    if (it == known.end()) {
      changes.Added(item, 0);
    } else if (it->second->text != item.text ||
               (values && it->second->typed && item.typed && *it->second->typed != *item.typed)) {
      PlaceChange change = changes.Make();
      change.oldValue = it->second->text;
      change.newValue = item.text;
      change.oldTyped = it->second->typed;
      change.newTyped = item.typed;
      change.item = item;
      change.itemChanged = true;
      changes.Offer(std::move(change));
    }
  }
  // An item that is there and cannot be read now is no change: its baseline stands.
  std::unordered_set<std::string_view> gone;
  for (const UnreadableItem& item : changes.current().unreadable) gone.insert(item.name);
  for (const NamedValue& item : baseline) {
    if (present.count(item.name) || !gone.insert(item.name).second) continue;
    changes.Removed(item, 0, true);
  }
}

// Names are unique in a place, but a listing taken while another program adds and deletes
// them can hold one twice: one question per name.
void CompareNames(Changes& changes) {
  std::unordered_set<std::string> known;
  known.reserve(changes.baseline().items.size());
  for (const NamedValue& item : changes.baseline().items) known.insert(item.text);
  std::unordered_set<std::string> asked;
  for (const NamedValue& item : changes.current().items) {
    if (known.count(item.text) || !asked.insert(item.text).second) continue;
    changes.Added(item, 0);
  }
}

// Items are matched by text: the same item under another number is no change. The added
// items come first, then the removed ones, each in the order the browser reads the list.
void CompareList(Changes& changes) {
  const TextCounts accepted = CountTexts(changes.baseline().items);
  const TextCounts present = CountTexts(changes.current().items);
  auto countOf = [](const TextCounts& counts, const std::string& text) {
    auto it = counts.find(text);
    return it == counts.end() ? std::size_t{0} : it->second;
  };
  TextCounts matched;
  for (const NamedValue& item : changes.current().items) {
    const std::size_t count = countOf(accepted, item.text);
    if (matched[item.text]++ < count) continue;
    changes.Added(item, count);
  }
  const std::size_t addedCount = changes.found().size();
  matched.clear();
  for (const NamedValue& item : changes.baseline().items) {
    if (matched[item.text]++ < countOf(present, item.text)) continue;
    changes.Removed(item, countOf(accepted, item.text), false);
  }
  std::vector<PlaceChange>& found = changes.found();
  const auto firstRemoved = found.begin() + static_cast<std::ptrdiff_t>(addedCount);
  std::stable_sort(found.begin(), firstRemoved, BeforeInList);
  std::stable_sort(firstRemoved, found.end(), BeforeInList);
}

}  // namespace

std::vector<PlaceChange> ComparePlace(const WatchedPlace& place, std::size_t row,
                                      const PlaceState& baseline, const PlaceState& current) {
  Changes changes(place, row, baseline, current);
  switch (place.shape()) {
    case Shape::kValue:
      CompareValue(changes);
      break;
    case Shape::kKeyed:
    case Shape::kNames:
    case Shape::kList:
      // A long list that has not changed costs one pass over it, not a hash of every item.
      if (baseline.items == current.items) break;
      if (place.shape() == Shape::kKeyed) CompareKeyed(changes);
      if (place.shape() == Shape::kNames) CompareNames(changes);
      if (place.shape() == Shape::kList) CompareList(changes);
      break;
  }
  return std::move(changes.found());
}

namespace {

// Keyed items: the item of the name becomes the given one (its text and its value), or
// goes when gone.
void SetKeyed(std::vector<NamedValue>& items, const NamedValue& item, bool present) {
  auto it = std::find_if(items.begin(), items.end(),
                         [&](const NamedValue& known) { return known.name == item.name; });
  if (!present) {
    if (it != items.end()) items.erase(it);
  } else if (it != items.end()) {
    *it = item;
  } else {
    items.push_back(item);
  }
}

}  // namespace

bool AskedTogether(const WatchedPlace& place) {
  return place.shape() == Shape::kList;
}

void AcceptChange(const WatchedPlace& place, const PlaceChange& change, PlaceState& baseline) {
  AcceptChanges(place, {change}, baseline);
}

void AcceptChanges(const WatchedPlace& place, const std::vector<PlaceChange>& changes,
                   PlaceState& baseline) {
  if (place.shape() == Shape::kValue) {
    for (const PlaceChange& change : changes) {
      baseline.text = change.newTyped ? TypedValueText(*change.newTyped) : change.newValue;
      baseline.typed = change.newTyped;
    }
    return;
  }
  if (place.shape() == Shape::kKeyed) {
    // Added or changed: the present item; removed: gone.
    for (const PlaceChange& change : changes) {
      if (change.item) {
        SetKeyed(baseline.items, *change.item, change.itemAdded || change.itemChanged);
      }
    }
    return;
  }
  // One pass over the baseline however many items go: a list of thousands is accepted at
  // once.
  TextCounts removed;
  for (const PlaceChange& change : changes) {
    if (change.item && !change.itemAdded) ++removed[change.item->text];
  }
  RemoveTexts(baseline.items, std::move(removed), false);
  for (const PlaceChange& change : changes) {
    if (change.item && change.itemAdded) baseline.items.push_back(*change.item);
  }
}

void ApplyUndo(const WatchedPlace& place, const PlaceChange& change, PlaceState& state) {
  ApplyUndos(place, {change}, state);
}

void ApplyUndos(const WatchedPlace& place, const std::vector<PlaceChange>& changes,
                PlaceState& state) {
  if (place.shape() == Shape::kValue) {
    for (const PlaceChange& change : changes) {
      state.text = change.oldTyped ? TypedValueText(*change.oldTyped) : change.oldValue;
      state.typed = change.oldTyped;
    }
    return;
  }
  if (place.shape() == Shape::kKeyed) {
    // Added: gone again; changed: the old text back; removed: back. An item whose text is
    // its value's meaning keeps that text; otherwise the text is what the value reads as
    // (oldValue may carry the type the alert added).
    const bool meanings = place.source->ComparesTextOnly();
    for (const PlaceChange& change : changes) {
      if (!change.item) continue;
      if (change.itemAdded) {
        SetKeyed(state.items, *change.item, false);
      } else {
        const std::string text =
            change.oldTyped && !meanings ? TypedValueText(*change.oldTyped) : change.oldValue;
        SetKeyed(state.items, NamedValue{change.item->name, text, change.oldTyped}, true);
      }
    }
    return;
  }
  TextCounts gone;
  for (const PlaceChange& change : changes) {
    if (change.item && change.itemAdded) ++gone[change.item->text];
  }
  // A name removed is removed wherever a listing showed it.
  RemoveTexts(state.items, std::move(gone), place.shape() == Shape::kNames);
  for (const PlaceChange& change : changes) {
    if (change.item && !change.itemAdded) state.items.push_back(*change.item);
  }
}

std::string EncodeState(const WatchedPlace& place, const PlaceState& state) {
  return EncodeState(place.shape(), state);
}

std::optional<PlaceState> DecodeState(const WatchedPlace& place, const std::string& text) {
  return DecodeState(place.shape(), text);
}

}  // namespace quillfence
