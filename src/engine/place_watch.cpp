#include "engine/place_watch.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "engine/names.h"

namespace quillfence {
namespace {

void AppendField(std::string& out, const std::string& field) {
  out += std::to_string(field.size());
  out += ':';
  out += field;
}

// Starts the record's form of a value read with its type. A text never starts with a NUL
// (a string value ends at its first, a list of strings shows them as line ends), so an
// entry that holds only a text, as an earlier build wrote it, never reads as one.
constexpr char kTypedMark[] = "\0T";

bool ReadField(const std::string& text, std::size_t& pos, std::string& field) {
  std::size_t colon = text.find(':', pos);
  if (colon == std::string::npos || colon == pos || colon - pos > 10) return false;
  std::size_t length = 0;
  auto [end, error] = std::from_chars(text.data() + pos, text.data() + colon, length);
  if (error != std::errc() || end != text.data() + colon) return false;
  if (length > text.size() - colon - 1) return false;
  field = text.substr(colon + 1, length);
  pos = colon + 1 + length;
  return true;
}

// A list's items by name and text, as earlier builds wrote it; and by name and value.
constexpr char kListMark[] = "L";
constexpr char kTypedListMark[] = "T";

// A value with its type: the type (decimal) and the bytes; one known by its text alone (an
// entry of an earlier build's record), an empty type and the text.
void AppendValue(std::string& out, const std::optional<TypedValue>& typed,
                 const std::string& text) {
  AppendField(out, typed ? std::to_string(typed->type) : std::string());
  AppendField(out, typed ? typed->bytes : text);
}

bool ReadValue(const std::string& in, std::size_t& pos, std::optional<TypedValue>& typed,
               std::string& text) {
  std::string type;
  std::string data;
  if (!ReadField(in, pos, type) || !ReadField(in, pos, data)) return false;
  if (type.empty()) {
    typed.reset();
    text = std::move(data);
    return true;
  }
  TypedValue value;
  auto [end, error] = std::from_chars(type.data(), type.data() + type.size(), value.type);
  if (error != std::errc() || end != type.data() + type.size()) return false;
  value.bytes = std::move(data);
  text = TypedValueText(value);
  typed = std::move(value);
  return true;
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

std::vector<PlaceChange> ComparePlace(const WatchedPlace& place, std::size_t row,
                                      const PlaceState& baseline, const PlaceState& current) {
  std::vector<PlaceChange> changes;
  const Shape shape = place.shape();
  if (shape == Shape::kValue) {
    if (SameValue(baseline, current)) return changes;
    PlaceChange change;
    change.row = row;
    change.oldValue = baseline.text;
    change.newValue = current.text;
    change.oldTyped = baseline.typed;
    change.newTyped = current.typed;
    place.source->Describe(change, baseline, current);
    // Values that read alike and differ in type (a REG_BINARY and the REG_SZ text of its
    // bytes) are told apart by their types.
    if (change.oldTyped && change.newTyped && change.oldValue == change.newValue) {
      change.oldValue += " (" + TypeName(change.oldTyped->type) + ")";
      change.newValue += " (" + TypeName(change.newTyped->type) + ")";
    }
    changes.push_back(std::move(change));
    return changes;
  }
  // A long list that has not changed costs one pass over it, not a hash of every item.
  if (baseline.items == current.items) return changes;
  auto added = [&](const NamedValue& item) {
    PlaceChange change;
    change.row = row;
    change.oldValue = kNone;
    change.newValue = item.text;
    change.item = item;
    change.itemAdded = true;
    place.source->Describe(change, baseline, current);
    if (place.source->Asks(change)) changes.push_back(std::move(change));
  };

  if (shape == Shape::kKeyed) {
    // Items by name: a name that is new, gone, or holds another text. The first of a name
    // counts; a source gives each name once.
    std::unordered_map<std::string_view, const NamedValue*> known;
    known.reserve(baseline.items.size());
    for (const NamedValue& item : baseline.items) known.try_emplace(item.name, &item);
    std::unordered_set<std::string_view> present;
    present.reserve(current.items.size());
    for (const NamedValue& item : current.items) {
      if (!present.insert(item.name).second) continue;
      auto it = known.find(item.name);
      if (it == known.end()) {
        added(item);
      } else if (it->second->text != item.text) {
        PlaceChange change;
        change.row = row;
        change.oldValue = it->second->text;
        change.newValue = item.text;
        change.item = item;
        change.itemChanged = true;
        place.source->Describe(change, baseline, current);
        changes.push_back(std::move(change));
      }
    }
    std::unordered_set<std::string_view> gone;
    for (const NamedValue& item : baseline.items) {
      if (present.count(item.name) || !gone.insert(item.name).second) continue;
      PlaceChange change;
      change.row = row;
      change.oldValue = item.text;
      change.newValue = kNone;
      change.item = item;
      place.source->Describe(change, baseline, current);
      if (place.source->Asks(change)) changes.push_back(std::move(change));
    }
    return changes;
  }

  if (shape == Shape::kNames) {
    // Names are unique in a place, but a listing taken while another program adds and
    // deletes them can hold one twice: one question per name.
    std::unordered_set<std::string> known;
    known.reserve(baseline.items.size());
    for (const NamedValue& item : baseline.items) known.insert(item.text);
    std::unordered_set<std::string> asked;
    for (const NamedValue& item : current.items) {
      if (known.count(item.text) || !asked.insert(item.text).second) continue;
      added(item);
    }
    return changes;
  }

  // Items are matched by text: the same item under another number is no change.
  std::unordered_map<std::string, int> known;
  for (const NamedValue& item : baseline.items) ++known[item.text];
  std::unordered_map<std::string, int> present;
  for (const NamedValue& item : current.items) ++present[item.text];
  for (const NamedValue& item : current.items) {
    if (known[item.text]-- > 0) continue;
    added(item);
  }
  for (const NamedValue& item : baseline.items) {
    if (present[item.text]-- > 0) continue;
    PlaceChange change;
    change.row = row;
    change.oldValue = item.text;
    change.newValue = kNone;
    change.item = item;
    place.source->Describe(change, baseline, current);
    changes.push_back(std::move(change));
  }
  return changes;
}

namespace {

// Keyed items: the item of the name takes the given one's text, or goes when gone.
void SetKeyed(std::vector<NamedValue>& items, const NamedValue& item, bool present) {
  auto it = std::find_if(items.begin(), items.end(),
                         [&](const NamedValue& known) { return known.name == item.name; });
  if (!present) {
    if (it != items.end()) items.erase(it);
  } else if (it != items.end()) {
    it->text = item.text;
  } else {
    items.push_back(item);
  }
}

void RemoveItem(std::vector<NamedValue>& items, const std::string& text) {
  for (auto it = items.begin(); it != items.end(); ++it) {
    if (it->text == text) {
      items.erase(it);
      return;
    }
  }
}

}  // namespace

void AcceptChange(const WatchedPlace& place, const PlaceChange& change, PlaceState& baseline) {
  if (place.shape() == Shape::kValue) {
    baseline.text = change.newTyped ? TypedValueText(*change.newTyped) : change.newValue;
    baseline.typed = change.newTyped;
    return;
  }
  if (!change.item) return;
  if (place.shape() == Shape::kKeyed) {
    // Added or changed: the present item; removed: gone.
    SetKeyed(baseline.items, *change.item, change.itemAdded || change.itemChanged);
    return;
  }
  if (change.itemAdded) {
    baseline.items.push_back(*change.item);
  } else {
    RemoveItem(baseline.items, change.item->text);
  }
}

void ApplyUndo(const WatchedPlace& place, const PlaceChange& change, PlaceState& state) {
  if (place.shape() == Shape::kValue) {
    state.text = change.oldTyped ? TypedValueText(*change.oldTyped) : change.oldValue;
    state.typed = change.oldTyped;
    return;
  }
  if (!change.item) return;
  if (place.shape() == Shape::kKeyed) {
    // Added: gone again; changed: the old text back; removed: back.
    if (change.itemAdded) {
      SetKeyed(state.items, *change.item, false);
    } else {
      SetKeyed(state.items, NamedValue{change.item->name, change.oldValue}, true);
    }
    return;
  }
  if (change.itemAdded) {
    if (place.shape() == Shape::kNames) {
      std::erase_if(state.items,
                    [&](const NamedValue& item) { return item.text == change.item->text; });
    } else {
      RemoveItem(state.items, change.item->text);
    }
  } else {
    state.items.push_back(*change.item);
  }
}

std::string EncodeState(const WatchedPlace& place, const PlaceState& state) {
  if (place.shape() == Shape::kValue) {
    if (!state.typed) return state.text;
    std::string text(kTypedMark, sizeof kTypedMark - 1);
    AppendValue(text, state.typed, state.text);
    return text;
  }
  const bool typed = std::any_of(state.items.begin(), state.items.end(),
                                 [](const NamedValue& item) { return item.typed.has_value(); });
  std::string text = typed ? kTypedListMark : kListMark;
  for (const NamedValue& item : state.items) {
    AppendField(text, item.name);
    if (typed) {
      AppendValue(text, item.typed, item.text);
    } else {
      AppendField(text, item.text);
    }
  }
  return text;
}

std::optional<PlaceState> DecodeState(const WatchedPlace& place, const std::string& text) {
  PlaceState state;
  if (place.shape() == Shape::kValue) {
    if (text.compare(0, sizeof kTypedMark - 1, kTypedMark, sizeof kTypedMark - 1) != 0) {
      // Written by an earlier build: the text alone.
      state.text = text;
      return state;
    }
    std::size_t pos = sizeof kTypedMark - 1;
    if (!ReadValue(text, pos, state.typed, state.text) || pos != text.size()) return std::nullopt;
    return state;
  }
  if (text.empty() || (text[0] != kListMark[0] && text[0] != kTypedListMark[0])) {
    return std::nullopt;
  }
  const bool typed = text[0] == kTypedListMark[0];
  std::size_t pos = 1;
  while (pos < text.size()) {
    NamedValue item;
    if (!ReadField(text, pos, item.name) ||
        !(typed ? ReadValue(text, pos, item.typed, item.text) : ReadField(text, pos, item.text))) {
      return std::nullopt;
    }
    state.items.push_back(std::move(item));
  }
  return state;
}

}  // namespace quillfence
