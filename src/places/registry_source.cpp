#include "places/registry_source.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine/names.h"
#include "settings/modRegistry.h"
#include "settings/registry_key.h"

namespace quillfence {
namespace {

// A key's last-write time comes from a clock that moves in steps (about 16 ms on
// Windows): a write in the same step as the read before it leaves the time as it was.
// A stamp tells only once the key has been left alone for longer than any step.
constexpr std::uint64_t kSettledAge = 10'000'000;  // 1 s in 100 ns units

std::optional<std::uint32_t> ParseNumber(const std::string& text) {
  std::uint32_t number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return number;
}

}  // namespace

RegistrySource::RegistrySource(RegistryLocation key, std::string value, PlaceKind kind,
                               Options options)
    : key_(std::move(key)), value_(std::move(value)), kind_(kind), options_(options) {}

Shape RegistrySource::shape() const {
  switch (kind_) {
    case PlaceKind::kList:
    case PlaceKind::kExtensionList:
      return Shape::kList;
    case PlaceKind::kSubkeys:
      return Shape::kNames;
    default:
      return Shape::kValue;
  }
}

PlaceState RegistrySource::Missing() const {
  return Source::Missing();
}

std::optional<PlaceState> RegistrySource::Read(SourceReader& reader) const {
  // A key or value that does not exist is read as missing; any other failure (access
  // denied above all) means the place cannot be read now, which is no change.
  auto failed = [&](std::int32_t status) {
    if (status == kStatusDone || status == kNotFound) return false;
    reader.Failed(status);
    return true;
  };
  PlaceState state = Missing();
  switch (kind_) {
    case PlaceKind::kStoreText: {
      // One value read as the settings store reads text: a missing or empty value is
      // "<none>".
      const char* name = value_.c_str();
      if (failed(ReadTexts(reader.Key(key_), &name, 1, kNone, &state.text))) return std::nullopt;
      return state;
    }
    case PlaceKind::kSubkeys: {
      // A key that holds no subkey, or does not exist, has no items; one that cannot be
      // read keeps the last names until it can.
      cRegistry& lister = reader.Lister(key_);
      std::vector<std::string> names;
      std::int32_t count = 0;
      lister.EnumerateSections(names, count);
      names.resize(static_cast<std::size_t>(count));
      if (names.empty() && !lister.Listed()) {
        reader.Failed(lister.Status());
        return std::nullopt;
      }
      state.items.reserve(names.size());
      for (std::string& name : names) state.items.push_back({name, std::move(name)});
      return state;
    }
    case PlaceKind::kList:
    case PlaceKind::kExtensionList: {
      const std::int32_t status =
          reader.Key(key_).Use([&](const RegistryKey& key) { return key.ListValues(state.items); });
      if (failed(status)) return std::nullopt;
      return state;
    }
    default: {
      const std::int32_t status = reader.Key(key_).Use([&](const RegistryKey& key) {
        std::int32_t read = key.Read(value_, state.typed);
        if (state.typed) state.text = TypedValueText(*state.typed);
        return read;
      });
      if (failed(status)) return std::nullopt;
      return state;
    }
  }
}

std::string RegistrySource::Name() const {
  return LocationName(key_, value_);
}

void RegistrySource::Describe(PlaceChange& change, const PlaceState& baseline,
                              const PlaceState& current) const {
  if (kind_ == PlaceKind::kExtensionSettings) {
    const std::vector<ForcedExtension> added = AddedExtensions(
        ForceInstalledExtensions(baseline.text).value_or(std::vector<ForcedExtension>{}),
        ForceInstalledExtensions(current.text).value_or(std::vector<ForcedExtension>{}));
    for (const ForcedExtension& extension : added) change.lookups.push_back(extension.id);
    // A settings text that forces extensions is shown by those it adds.
    if (!added.empty()) change.shownNew = "forces " + DescribeExtensions(added);
    return;
  }
  if (kind_ == PlaceKind::kExtensionList && change.item && change.itemAdded) {
    // Firefox's install list names the place to fetch from; Edge and Chrome list
    // "<id>;<update URL>".
    const ForcedExtension extension = options_.itemsAreUrls ? ForcedExtension{"", change.item->text}
                                                            : ParseForcelistItem(change.item->text);
    change.lookups.push_back(extension.id.empty() ? change.item->text : extension.id);
    change.shownNew = DescribeExtensions({extension});
    return;
  }
  Source::Describe(change, baseline, current);
}

std::int32_t RegistrySource::Undo(const PlaceChange& change) const {
  switch (kind_) {
    case PlaceKind::kStoreText:
      // The old text goes back as it was accepted, "<none>" included.
      return WriteSetting(key_, value_, "S", change.oldValue);
    case PlaceKind::kSubkeys:
      // Only a name that was not accepted is asked about: its key goes, with all below it.
      if (!change.item || !change.itemAdded) return 0;
      return DeleteKey(key_, change.item->name);
    case PlaceKind::kList:
    case PlaceKind::kExtensionList:
      break;
    default:
      // The old value goes back with its type and bytes; a baseline of an earlier build's
      // record knows only its text.
      if (change.oldTyped) return WriteTypedValue(key_, value_, *change.oldTyped);
      if (change.oldValue == kNone) return DeleteValue(key_, value_);
      if (kind_ == PlaceKind::kNumber) {
        if (std::optional<std::uint32_t> number = ParseNumber(change.oldValue)) {
          return WriteNumberValue(key_, value_, *number);
        }
      }
      return WriteTextValue(key_, value_, change.oldValue);
  }
  return UndoListItems({change}).front();
}

std::vector<std::int32_t> RegistrySource::UndoAll(const std::vector<PlaceChange>& changes) const {
  return IsList() ? UndoListItems(changes) : Source::UndoAll(changes);
}

std::vector<std::int32_t> RegistrySource::UndoListItems(
    const std::vector<PlaceChange>& changes) const {
  // Items go by their text, not their number: another program may renumber the list while
  // a question is open. The list is read once for all the changes.
  std::unordered_map<std::string, std::vector<std::string>> numbersOf;
  std::unordered_set<std::string> taken;
  std::uint32_t last = 0;
  std::vector<NamedValue> present;
  ListValues(key_, present);
  for (NamedValue& value : present) {
    if (std::optional<std::uint32_t> number = ParseNumber(value.name)) {
      last = std::max(last, *number);
    }
    taken.insert(value.name);
    numbersOf[std::move(value.text)].push_back(std::move(value.name));
  }
  std::vector<std::int32_t> statuses(changes.size(), 0);
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const PlaceChange& change = changes[i];
    if (!change.item) continue;
    const NamedValue& item = *change.item;
    std::vector<std::string>& numbers = numbersOf[item.text];
    if (change.itemAdded) {
      if (numbers.size() <= change.acceptedCount) {
        statuses[i] = kNothingToUndo;
        continue;
      }
      // The number the item was seen under, while it still holds the item; else the last
      // one that does.
      auto at = std::find(numbers.begin(), numbers.end(), item.name);
      if (at == numbers.end()) at = numbers.end() - 1;
      statuses[i] = DeleteValue(key_, *at);
      if (statuses[i] == 0) {
        taken.erase(*at);
        numbers.erase(at);
      }
      continue;
    }
    if (numbers.size() >= change.acceptedCount) {
      statuses[i] = kNothingToUndo;
      continue;
    }
    // The item goes back under its number, or after the last number when that is taken.
    std::string name = taken.count(item.name) ? std::to_string(last + 1) : item.name;
    // With its type and bytes when they are known; an item of an earlier build's record
    // knows only its text.
    statuses[i] = item.typed ? WriteTypedValue(key_, name, *item.typed)
                             : WriteTextValue(key_, name, item.text);
    if (statuses[i] != 0) continue;
    if (std::optional<std::uint32_t> number = ParseNumber(name)) last = std::max(last, *number);
    taken.insert(name);
    numbers.push_back(std::move(name));
  }
  return statuses;
}

std::optional<PlaceStamp> RegistrySource::Stamp(SourceReader& reader) const {
  // A value is one call to read whatever its stamp says; a list is a call per item.
  if (!IsList()) return std::nullopt;
  KeyStamp stamp;
  std::int32_t status =
      reader.Key(key_).Use([&](const RegistryKey& key) { return key.Stamp(stamp); });
  // No key that exists has a write time of zero.
  if (status == kNotFound) return PlaceStamp{};
  if (status != 0 || stamp.age < kSettledAge) return std::nullopt;
  return PlaceStamp{stamp.lastWrite, stamp.values};
}

bool RegistrySource::Removes(const PlaceChange& change) const {
  // A text the settings store reads as "<none>" is written back as that text.
  return kind_ != PlaceKind::kStoreText && Source::Removes(change);
}

void RegistrySource::ItemDetails(const PlaceChange& change, std::string& progId,
                                 std::string& location) const {
  if (kind_ != PlaceKind::kSubkeys || !change.item)
    return Source::ItemDetails(change, progId, location);
  // The class registration of the view the item is registered in: a 32-bit BHO's class
  // lives in the 32-bit view, and the same CLSID may name another file in the other.
  const RegistryLocation classKey{RegistryRoot::kLocalMachine,
                                  "SOFTWARE\\Classes\\CLSID\\" + change.item->name, key_.view};
  progId = ReadText(classKey.Sub("ProgID"), "", kNotAvailable);
  location = ReadText(classKey.Sub("InProcServer32"), "", kNotAvailable);
}

std::vector<WatchedKey> RegistrySource::Watch() const {
  if (!options_.watched) return {};
  return {{key_, kind_ != PlaceKind::kSubkeys}};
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
