#include "engine/place_source.h"

#include <algorithm>
#include <charconv>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine/names.h"
#include "settings/modRegistry.h"

namespace quillfence {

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

std::vector<std::int32_t> Source::UndoAll(const std::vector<PlaceChange>& changes) const {
  std::vector<std::int32_t> statuses;
  statuses.reserve(changes.size());
  for (const PlaceChange& change : changes) statuses.push_back(Undo(change));
  return statuses;
}

bool Source::Removes(const PlaceChange& change) const {
  return !change.oldTyped && change.oldValue == kNone;
}

void Source::ItemDetails(const PlaceChange&, std::string& progId, std::string& location) const {
  progId = kNotAvailable;
  location = kNotAvailable;
}

}  // namespace quillfence
