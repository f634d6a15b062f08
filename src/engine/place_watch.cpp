#include "engine/place_watch.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>

#include "engine/names.h"

namespace quillfence {
namespace {

ValueRoot RootOf(const WatchedPlace& place) {
  return place.hive == Hive::kCurrentUser ? ValueRoot::kCurrentUser : ValueRoot::kLocalMachine;
}

bool View32(const WatchedPlace& place) {
  return place.view == RegistryView::k32Bit;
}

std::optional<std::uint32_t> ParseNumber(const std::string& text) {
  std::uint32_t number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return number;
}

// Firefox's install list names the place to fetch from; Edge and Chrome list
// "<id>;<update URL>".
ForcedExtension ListedExtension(const WatchedPlace& place, const std::string& item) {
  if (place.browser == "Firefox") return {"", item};
  return ParseForcelistItem(item);
}

void AppendField(std::string& out, const std::string& field) {
  out += std::to_string(field.size());
  out += ':';
  out += field;
}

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

}  // namespace

PlaceState MissingState(const WatchedPlace& place) {
  PlaceState state;
  if (!place.IsList()) state.text = kNone;
  return state;
}

const RegistryKey& PlaceReader::Key(const WatchedPlace& place) {
  auto id = std::make_tuple(place.hive, place.view, place.key);
  auto it = keys_.find(id);
  if (it == keys_.end()) {
    it = keys_.emplace(id, RegistryKey()).first;
    it->second.Open(RootOf(place), place.key, View32(place));
  }
  return it->second;
}

PlaceState PlaceReader::Read(const WatchedPlace& place) {
  PlaceState state = MissingState(place);
  if (place.kind == PlaceKind::kSubkeys) return state;
  const RegistryKey& key = Key(place);
  if (!key.open()) return state;
  if (place.IsList()) {
    state.items = key.List();
  } else if (std::optional<std::string> text = key.Read(place.value)) {
    state.text = std::move(*text);
  }
  return state;
}

std::vector<PlaceChange> ComparePlace(const WatchedPlace& place, std::size_t row,
                                      const PlaceState& baseline, const PlaceState& current) {
  std::vector<PlaceChange> changes;
  if (!place.IsList()) {
    if (baseline.text == current.text) return changes;
    PlaceChange change;
    change.row = row;
    change.oldValue = baseline.text;
    change.newValue = current.text;
    if (place.kind == PlaceKind::kExtensionSettings) {
      change.extensions = AddedExtensions(
          ForceInstalledExtensions(baseline.text).value_or(std::vector<ForcedExtension>{}),
          ForceInstalledExtensions(current.text).value_or(std::vector<ForcedExtension>{}));
      for (const ForcedExtension& extension : change.extensions) {
        change.lookups.push_back(extension.id);
      }
    } else if (current.text != kNone) {
      change.lookups.push_back(current.text);
    }
    changes.push_back(std::move(change));
    return changes;
  }

  // Items are matched by text: the same item under another number is no change.
  std::unordered_map<std::string, int> known;
  for (const NamedValue& item : baseline.items) ++known[item.text];
  std::unordered_map<std::string, int> present;
  for (const NamedValue& item : current.items) ++present[item.text];
  for (const NamedValue& item : current.items) {
    if (known[item.text]-- > 0) continue;
    PlaceChange change;
    change.row = row;
    change.oldValue = kNone;
    change.newValue = item.text;
    change.item = item;
    change.itemAdded = true;
    if (place.kind == PlaceKind::kExtensionList) {
      ForcedExtension extension = ListedExtension(place, item.text);
      change.lookups.push_back(extension.id.empty() ? item.text : extension.id);
      change.extensions.push_back(std::move(extension));
    } else {
      change.lookups.push_back(item.text);
    }
    changes.push_back(std::move(change));
  }
  for (const NamedValue& item : baseline.items) {
    if (present[item.text]-- > 0) continue;
    PlaceChange change;
    change.row = row;
    change.oldValue = item.text;
    change.newValue = kNone;
    change.item = item;
    changes.push_back(std::move(change));
  }
  return changes;
}

std::int32_t UndoChange(const WatchedPlace& place, const PlaceChange& change) {
  const ValueRoot root = RootOf(place);
  const bool view32 = View32(place);
  if (!place.IsList()) {
    if (change.oldValue == kNone) return DeleteValue(root, place.key, view32, place.value);
    if (place.kind == PlaceKind::kNumber) {
      if (std::optional<std::uint32_t> number = ParseNumber(change.oldValue)) {
        return WriteNumberValue(root, place.key, view32, place.value, *number);
      }
    }
    return WriteTextValue(root, place.key, view32, place.value, change.oldValue);
  }
  if (!change.item) return 0;
  RegistryKey key;
  key.Open(root, place.key, view32);
  const NamedValue& item = *change.item;
  if (change.itemAdded) {
    // Only the item asked about is removed: what another program wrote under its number
    // since then is a new change for the next check.
    if (key.Read(item.name) != item.text) return 0;
    return DeleteValue(root, place.key, view32, item.name);
  }
  // The item goes back under its number, or after the last number when that is taken.
  std::string name = item.name;
  if (key.Read(name)) {
    std::uint32_t last = 0;
    for (const NamedValue& value : key.List()) {
      if (std::optional<std::uint32_t> number = ParseNumber(value.name)) {
        last = std::max(last, *number);
      }
    }
    name = std::to_string(last + 1);
  }
  return WriteTextValue(root, place.key, view32, name, item.text);
}

void AcceptChange(const WatchedPlace& place, const PlaceChange& change, PlaceState& baseline) {
  if (!place.IsList()) {
    baseline.text = change.newValue;
    return;
  }
  if (!change.item) return;
  if (change.itemAdded) {
    baseline.items.push_back(*change.item);
    return;
  }
  for (auto it = baseline.items.begin(); it != baseline.items.end(); ++it) {
    if (it->text == change.item->text) {
      baseline.items.erase(it);
      return;
    }
  }
}

std::string EncodeState(const WatchedPlace& place, const PlaceState& state) {
  if (!place.IsList()) return state.text;
  std::string text = "L";
  for (const NamedValue& item : state.items) {
    AppendField(text, item.name);
    AppendField(text, item.text);
  }
  return text;
}

std::optional<PlaceState> DecodeState(const WatchedPlace& place, const std::string& text) {
  PlaceState state;
  if (!place.IsList()) {
    state.text = text;
    return state;
  }
  if (text.empty() || text[0] != 'L') return std::nullopt;
  std::size_t pos = 1;
  while (pos < text.size()) {
    NamedValue item;
    if (!ReadField(text, pos, item.name) || !ReadField(text, pos, item.text)) return std::nullopt;
    state.items.push_back(std::move(item));
  }
  return state;
}

std::string DescribeExtensions(const std::vector<ForcedExtension>& extensions) {
  std::string text;
  for (const ForcedExtension& extension : extensions) {
    if (!text.empty()) text += ", ";
    if (extension.id.empty()) {
      text += "install URL: " + extension.updateUrl;
      continue;
    }
    text += extension.id;
    text += extension.updateUrl.empty() ? " (no update URL)"
                                        : " (update URL: " + extension.updateUrl + ")";
  }
  return text;
}

}  // namespace quillfence
