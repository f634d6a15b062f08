/*
 * Implements the reader every Source reads through, and the defaults Source gives its kinds of
 * place. The reader caches across checks: key objects and listers by location, file stamps with
 * content marks while a folder counter is available, the bytes of small files under a total cap,
 * and what a source made of its files by their stamps. Each cached entry records the pass that
 * last used it; EndPass drops the entries the ended check did not touch and starts a new pass, so
 * reads within one check share the cache.
 */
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
  // Created once per location with read-values access and handed back at later calls; the reader
  // owns it.
  if (!key) key = std::make_unique<KeptKey>(location, KeptKey::Access::kReadValues);
  return *key;
}

cRegistry& SourceReader::Lister(const RegistryLocation& location) {
  auto [it, added] = listers_.try_emplace(location);
  // try_emplace sets the location only when the lister is first made for it.
  if (added) it->second.Location(location);
  return it->second;
}

FileStamp SourceReader::Stamp(const std::string& path) {
  FileStamp stamp = StampOf(path);
  // Without the folder counter, for a missing file, or for a folder, the stamp is the size and
  // time alone.
  if (!folderChanges_ || !stamp.exists || stamp.folder) return stamp;
  const std::size_t slash = path.find_last_of('\\');
  if (slash == std::string::npos) return stamp;
  const std::optional<std::uint64_t> changes = folderChanges_->ChangesOf(path.substr(0, slash));
  if (!changes) return stamp;
  auto known = marked_.find(path);
  // The kept mark is reused only while the folder's counter, the size and the write time are all
  // as when it was taken, and it is marked used in this pass.
  if (known != marked_.end() && known->second.changes == *changes &&
      known->second.size == stamp.size && known->second.writeTime == stamp.writeTime) {
    known->second.pass = pass_;
    stamp.content = known->second.content;
    return stamp;
  }
  stamp.content = ContentMark(path);
  // A mark that could not be taken (the file held without sharing) is taken again.
  if (stamp.content != 0) {
    marked_[path] = Marked{*changes, stamp.size, stamp.writeTime, stamp.content, pass_};
  } else if (known != marked_.end()) {
    marked_.erase(known);
  }
  return stamp;
}

FileBytes SourceReader::File(const std::string& path, std::uint64_t maxBytes) {
  // Indexing creates the entry on first ask; setting the pass keeps it through EndPass.
  KeptFile& kept = files_[path];
  kept.pass = pass_;
  FileBytes& file = kept.file;
  const FileStamp stamp = Stamp(path);
  // A file another program holds locked is tried again at every call; any other outcome
  // stands until the file changes.
  constexpr std::uint32_t kSharingViolation = 32, kLockViolation = 33;
  const bool retry = file.error == kSharingViolation || file.error == kLockViolation;
  // A kept answer stands only when the stamp matches and it is either a failure other than a lock
  // or has its bytes kept; a file seen before without kept bytes is read again.
  if (stamp.exists && stamp == file.stamp && !retry && (file.error != 0 || kept.bytesKept)) {
    return file;
  }
  // The old bytes leave the running total before the file is read again.
  if (kept.bytesKept) filesBytes_ -= file.bytes.size();
  kept.bytesKept = false;
  if (!stamp.exists) {
    file = FileBytes{};
    file.stamp = stamp;
    // A missing file reports the stamp's own error, or kFileMissing when the stamp gave none.
    file.error = stamp.error != 0 ? stamp.error : kFileMissing;
    return file;
  }
  FileBytes read = ReadFileBytes(path, maxBytes);
  file.stamp = read.stamp;
  // The mark goes with the stamp it was taken with; a file that changed in between reads
  // as changed at the next call.
  if (read.stamp.size == stamp.size && read.stamp.writeTime == stamp.writeTime) {
    file.stamp.content = stamp.content;
  }
  file.error = read.error;
  file.bytes.clear();
  // Bytes are kept only for a successful read of at most 64 KiB that fits the 4 MiB total: with
  // 4,090 KiB kept, a 10 KiB file is returned but not kept.
  if (read.error == 0 && read.bytes.size() <= kKeptFileBytes &&
      filesBytes_ + read.bytes.size() <= kKeptFilesBytes) {
    file.bytes = read.bytes;
    kept.bytesKept = true;
    filesBytes_ += file.bytes.size();
  }
  // A file whose bytes are not kept is not taken as unchanged by its stamp alone: a stamp
  // that a failure left is the one to compare.
  if (!kept.bytesKept && read.error == 0) file.stamp = FileStamp{};
  // The fresh read is returned in full even when its bytes were not kept.
  return read;
}

const SourceReader::Made* SourceReader::Recall(const void* source,
                                               const std::vector<FileStamp>& stamps,
                                               const std::string& part) {
  auto of = made_.find(source);
  if (of == made_.end()) return nullptr;
  auto it = of->second.find(part);
  // The whole stamp list must match, in order; any difference is a miss.
  if (it == of->second.end() || it->second.made.stamps != stamps) return nullptr;
  it->second.pass = pass_;
  return &it->second.made;
}

const SourceReader::Made& SourceReader::Remember(const void* source, std::vector<FileStamp> stamps,
                                                 std::optional<PlaceState> state,
                                                 const std::string& part) {
  // Replaces any earlier entry for the same source and part.
  KeptMade& kept = made_[source][part];
  kept = KeptMade{Made{std::move(stamps), std::move(state)}, pass_};
  return kept.made;
}

void SourceReader::EndPass() {
  for (auto file = files_.begin(); file != files_.end();) {
    if (file->second.pass == pass_) {
      ++file;
      continue;
    }
    if (file->second.bytesKept) filesBytes_ -= file->second.file.bytes.size();
    file = files_.erase(file);
  }
  std::erase_if(marked_, [&](const auto& each) { return each.second.pass != pass_; });
  for (auto& [source, parts] : made_) {
    // Entries for a source's whole files (empty part) survive every pass; only Forget removes
    // them.
    std::erase_if(
        parts, [&](const auto& part) { return !part.first.empty() && part.second.pass != pass_; });
  }
  // New cache entries start at pass 0 while the reader starts at pass 1, so only entries actually
  // used are kept.
  ++pass_;
}

std::size_t SourceReader::KeptBytes() const {
  // Counts kept file bytes plus the texts of remembered states; stamps and part names are not
  // counted.
  std::size_t bytes = filesBytes_;
  for (const auto& [source, parts] : made_) {
    for (const auto& [part, kept] : parts) {
      if (!kept.made.state) continue;
      bytes += kept.made.state->text.size();
      for (const NamedValue& item : kept.made.state->items) {
        bytes += item.name.size() + item.text.size();
      }
    }
  }
  return bytes;
}

PlaceState Source::Missing() const {
  PlaceState state;
  if (shape() == Shape::kValue) state.text = kNone;
  return state;
}

void Source::Describe(PlaceChange& change, const PlaceState&, const PlaceState&) const {
  // An added or changed item is looked up by its text, a removed one not at all; a value place's
  // new value unless it is now missing.
  if (change.item) {
    if (change.itemAdded || change.itemChanged) change.lookups.push_back(change.item->text);
  } else if (change.newValue != kNone) {
    change.lookups.push_back(change.newValue);
  }
}

std::vector<std::int32_t> Source::UndoAll(const std::vector<PlaceChange>& changes) const {
  std::vector<std::int32_t> statuses;
  statuses.reserve(changes.size());
  // The default undoes each change on its own, giving one status per change in order.
  for (const PlaceChange& change : changes) statuses.push_back(Undo(change));
  return statuses;
}

bool Source::Removes(const PlaceChange& change) const {
  // An undo removes when the old value had no typed form and read as missing.
  return !change.oldTyped && change.oldValue == kNone;
}

void Source::ItemDetails(const PlaceChange&, std::string& progId, std::string& location) const {
  // The default knows nothing of an item, so both read "n/a".
  progId = kNotAvailable;
  location = kNotAvailable;
}

}  // namespace quillfence
