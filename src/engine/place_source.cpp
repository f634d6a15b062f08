#include "engine/place_source.h"

#include <algorithm>
#include <charconv>
#include <utility>

#include "engine/names.h"
#include "settings/modRegistry.h"

namespace quillfence {
namespace {

std::optional<std::uint32_t> ParseNumber(const std::string& text) {
  std::uint32_t number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return number;
}

}  // namespace

KeptKey& SourceReader::Key(const RegistryLocation& location) {
  std::unique_ptr<KeptKey>& key = keys_[location];
  if (!key) key = std::make_unique<KeptKey>(location, KeptKey::Access::kReadValues);
  return *key;
}

cRegistry& SourceReader::Lister(const RegistryLocation& location) {
  auto [it, added] = listers_.try_emplace(location);
  if (added) it->second.Location(location);
  return it->second;
}

const FileBytes& SourceReader::File(const std::string& path, std::uint64_t maxBytes) {
  FileBytes& file = files_[path];
  const FileStamp stamp = StampOf(path);
  // A file another program holds locked is tried again at every call; any other outcome
  // stands until the file changes.
  constexpr std::uint32_t kSharingViolation = 32, kLockViolation = 33;
  const bool retry = file.error == kSharingViolation || file.error == kLockViolation;
  if (stamp.exists && stamp == file.stamp && !retry) return file;
  if (!stamp.exists) {
    file = FileBytes{};
    file.stamp = stamp;
    file.error = stamp.error != 0 ? stamp.error : kFileMissing;
    return file;
  }
  file = ReadFileBytes(path, maxBytes);
  return file;
}

const SourceReader::Made* SourceReader::Recall(const void* source,
                                               const std::vector<FileStamp>& stamps) const {
  auto it = made_.find(source);
  if (it == made_.end() || it->second.stamps != stamps) return nullptr;
  return &it->second;
}

void SourceReader::Remember(const void* source, std::vector<FileStamp> stamps,
                            std::optional<PlaceState> state) {
  made_[source] = Made{std::move(stamps), std::move(state)};
}

PlaceState Source::Missing() const {
  PlaceState state;
  if (shape() == Shape::kValue) state.text = kNone;
  return state;
}

void Source::Describe(PlaceChange& change, const PlaceState&, const PlaceState&) const {
  if (change.item) {
    if (change.itemAdded || change.itemChanged) change.lookups.push_back(change.item->text);
  } else if (change.newValue != kNone) {
    change.lookups.push_back(change.newValue);
  }
}

bool Source::Removes(const PlaceChange& change) const {
  return !change.oldTyped && change.oldValue == kNone;
}

void Source::ItemDetails(const PlaceChange&, std::string& progId, std::string& location) const {
  progId = kNotAvailable;
  location = kNotAvailable;
}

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
          reader.Key(key_).Use([&](void* key) { return ListValues(key, state.items); });
      if (failed(status)) return std::nullopt;
      return state;
    }
    default: {
      const std::int32_t status = reader.Key(key_).Use([&](void* key) {
        std::int32_t read = ReadTypedValue(key, value_, state.typed);
        if (state.typed) state.text = TypedValueText(*state.typed);
        return read;
      });
      if (failed(status)) return std::nullopt;
      return state;
    }
  }
}

std::string RegistrySource::Name() const {
  std::string name = std::string(RootName(key_.root)) + "\\" + key_.path;
  if (!value_.empty()) name += "\\" + value_;
  if (key_.view == RegistryView::k32Bit) name += " (32-bit)";
  return name;
}

void RegistrySource::Describe(PlaceChange& change, const PlaceState& baseline,
                              const PlaceState& current) const {
  if (kind_ == PlaceKind::kExtensionSettings) {
    change.extensions = AddedExtensions(
        ForceInstalledExtensions(baseline.text).value_or(std::vector<ForcedExtension>{}),
        ForceInstalledExtensions(current.text).value_or(std::vector<ForcedExtension>{}));
    for (const ForcedExtension& extension : change.extensions) {
      change.lookups.push_back(extension.id);
    }
    // A settings text that forces extensions is shown by those it adds.
    if (!change.extensions.empty())
      change.shownNew = "forces " + DescribeExtensions(change.extensions);
    return;
  }
  if (kind_ == PlaceKind::kExtensionList && change.item && change.itemAdded) {
    // Firefox's install list names the place to fetch from; Edge and Chrome list
    // "<id>;<update URL>".
    ForcedExtension extension = options_.itemsAreUrls ? ForcedExtension{"", change.item->text}
                                                      : ParseForcelistItem(change.item->text);
    change.lookups.push_back(extension.id.empty() ? change.item->text : extension.id);
    change.extensions.push_back(std::move(extension));
    change.shownNew = DescribeExtensions(change.extensions);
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
      return DeleteRegKey(key_, change.item->name);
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
  if (!change.item) return 0;
  RegistryKey key;
  key.Open(key_);
  const NamedValue& item = *change.item;
  if (change.itemAdded) {
    // Only the item asked about is removed: what another program wrote under its number
    // since then is a new change for the next check.
    if (key.Read(item.name) != item.text) return 0;
    return DeleteValue(key_, item.name);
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
  // With its type and bytes when they are known; an item of an earlier build's record
  // knows only its text.
  if (item.typed) return WriteTypedValue(key_, name, *item.typed);
  return WriteTextValue(key_, name, item.text);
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
