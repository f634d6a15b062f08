#include "places/shortcut_source.h"

#include <charconv>

#include "engine/names.h"
#include "settings/file_seal.h"
#include "settings/browser_actions.h"

namespace quillfence {
namespace {

constexpr const char* kBrowserPrograms[] = {"chrome.exe", "msedge.exe",  "firefox.exe", "brave.exe",
                                            "opera.exe",  "vivaldi.exe", "iexplore.exe"};
constexpr char kTargetLine[] = "\nTarget: ";
constexpr char kArgumentsLine[] = "\nArguments: ";
constexpr std::int32_t kInvalidData = 13;
constexpr std::uint64_t kKeptMaxBytes = 16u << 20;

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Line ends would break the text the undo reads back.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

bool Watched(const LinkTarget& link) {
  return IsBrowserProgram(link.target) || IsBrowserProgram(link.icon);
}

}  // namespace

bool IsBrowserProgram(const std::string& path) {
  std::string name = path;
  // The icon location may carry its index ("...\chrome.exe,0") and quotes.
  if (std::size_t comma = name.find_last_of(',');
      comma != std::string::npos && name.find_last_of("\\/") < comma) {
    name = name.substr(0, comma);
  }
  while (!name.empty() && (name.back() == '"' || name.back() == ' ')) name.pop_back();
  if (std::size_t slash = name.find_last_of("\\/"); slash != std::string::npos) {
    name = name.substr(slash + 1);
  }
  name = Lower(name);
  for (const char* browser : kBrowserPrograms) {
    if (name == browser) return true;
  }
  return false;
}

std::string ShortcutText(const std::string& path, const std::string& target,
                         const std::string& arguments) {
  const std::size_t slash = path.find_last_of('\\');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
  return "Shortcut: " + name + " in " + folder + kTargetLine + OneLine(target) + kArgumentsLine +
         OneLine(arguments);
}

bool ParseShortcutText(const std::string& text, std::string& target, std::string& arguments) {
  const std::size_t targetAt = text.find(kTargetLine);
  if (targetAt == std::string::npos) return false;
  const std::size_t argumentsAt = text.find(kArgumentsLine, targetAt);
  if (argumentsAt == std::string::npos) return false;
  const std::size_t targetStart = targetAt + sizeof kTargetLine - 1;
  target = text.substr(targetStart, argumentsAt - targetStart);
  arguments = text.substr(argumentsAt + sizeof kArgumentsLine - 1);
  return true;
}

std::vector<std::string> UrlsIn(const std::string& arguments) {
  std::vector<std::string> urls;
  std::size_t at = 0;
  while (at < arguments.size()) {
    while (at < arguments.size() && (arguments[at] == ' ' || arguments[at] == '"')) ++at;
    std::size_t end = at;
    while (end < arguments.size() && arguments[end] != ' ' && arguments[end] != '"') ++end;
    const std::string word = arguments.substr(at, end - at);
    const std::string lower = Lower(word);
    if (lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0 ||
        lower.rfind("www.", 0) == 0) {
      urls.push_back(word);
    }
    at = end;
  }
  return urls;
}

namespace {

std::vector<WatchedFolder> WatchedOf(const std::vector<ShortcutFolder>& folders) {
  std::vector<WatchedFolder> watched;
  for (const ShortcutFolder& folder : folders) watched.push_back({folder.path, folder.subtree});
  return watched;
}

}  // namespace

ShortcutSource::ShortcutSource(std::vector<ShortcutFolder> folders, std::string cachePath)
    : folders_(std::move(folders)), cachePath_(std::move(cachePath)) {}

std::optional<PlaceStamp> ShortcutSource::Stamp(SourceReader& reader) const {
  std::lock_guard lock(mutex_);
  const FolderChanges* watch = reader.folderChanges();
  if (!watch) {
    // No change watch: notifications of its own, armed afresh (and so listing at once)
    // after a watch stopped.
    counted_ = nullptr;
    if (!signals_) signals_.emplace(WatchedOf(folders_));
    if (signals_->Changed()) ++generation_;
    return PlaceStamp{generation_, 0};
  }
  // The change watch arms these folders already: its numbers tell what our own
  // notifications would, and ours go.
  signals_.reset();
  std::vector<std::optional<std::uint64_t>> counts;
  bool unwatched = false;
  for (const ShortcutFolder& folder : folders_) {
    counts.push_back(watch->ChangesOf(folder.path));
    unwatched = unwatched || !counts.back();
  }
  // As with our own: a folder the watch does not arm now is listed at every call, and
  // every kRearmEvery-th call lists without a notification.
  const bool due = ++calls_ >= FolderSignals::kRearmEvery;
  if (due) calls_ = 0;
  if (due || unwatched || watch != counted_ || counts != counts_) ++generation_;
  counted_ = watch;
  counts_ = std::move(counts);
  return PlaceStamp{generation_, 0};
}

void ShortcutSource::LoadKept(SourceReader& reader) const {
  if (loaded_) return;
  loaded_ = true;
  if (cachePath_.empty()) return;
  const FileBytes kept = ReadFileBytes(cachePath_, kKeptMaxBytes + kSealBytes);
  if (kept.error) return;
  // Readings another program wrote would stand for links it changed: a file without the
  // guard's seal is not used, and every link is opened again.
  const std::optional<std::string> bytes = UnsealBytes(reader.sealKey(), kept.bytes);
  if (!bytes) {
    reader.Say(" - Kept shortcut readings in " + cachePath_ +
               " do not carry the guard's seal - not used, the shortcuts are read again");
    return;
  }
  if (std::optional<KnownLinks> links = DecodeKnownLinks(*bytes)) known_ = std::move(*links);
}

void ShortcutSource::Keep(SourceReader& reader) const {
  if (cachePath_.empty()) return;
  if (const std::size_t slash = cachePath_.find_last_of('\\'); slash != std::string::npos) {
    EnsureFolder(cachePath_.substr(0, slash));
  }
  // Only a speed-up: a file that cannot be written leaves the next start to open the
  // links again.
  ReplaceFileBytes(cachePath_, SealBytes(reader.sealKey(), EncodeKnownLinks(known_)));
}

std::optional<PlaceState> ShortcutSource::Read(SourceReader& reader) const {
  std::lock_guard lock(mutex_);
  LoadKept(reader);
  // A folder tree of more than kMostOpened links: the browsers' links that were read
  // before stay in the listing whatever their number, and the others fill it up to the
  // cap in name order; the tree is then a part that cannot be read whole.
  std::vector<ListedLink> links;
  // Whether the change watch's number of the link's folder tree moved since the last read:
  // its links are then looked at whatever their size and time say.
  std::vector<bool> looked;
  std::vector<std::optional<std::uint64_t>> counts;
  std::map<std::string, std::int32_t> unreadable;
  for (std::size_t tree = 0; tree < folders_.size(); ++tree) {
    const ShortcutFolder& folder = folders_[tree];
    const FolderChanges* watch = reader.folderChanges();
    counts.push_back(watch ? watch->ChangesOf(folder.path) : std::nullopt);
    const bool moved =
        counts.back() && (tree >= readCounts_.size() || readCounts_[tree] != counts.back());
    bool cut = false;
    std::vector<ListedLink> listed = ListLinks(folder.path, folder.subtree, &cut);
    std::size_t others = 0;
    for (ListedLink& link : listed) {
      auto known = known_.find(link.path);
      const bool browser =
          known != known_.end() && known->second.readable && Watched(known->second.link);
      if (browser || others++ < kMostOpened) {
        links.push_back(std::move(link));
        looked.push_back(moved);
      } else {
        cut = true;
      }
    }
    if (cut) unreadable.emplace(folder.path, static_cast<std::int32_t>(kErrorTooMany));
  }
  std::vector<FileStamp> stamps;
  stamps.reserve(links.size());
  for (const ListedLink& link : links) stamps.push_back(link.stamp);
  // A name is part of what was made: a shortcut renamed with its stamp kept is a change.
  std::string names;
  for (const ListedLink& link : links) names += link.path + '\n';
  FileStamp namesStamp;
  namesStamp.size = std::hash<std::string>{}(names);
  stamps.push_back(namesStamp);
  for (const std::optional<std::uint64_t>& count : counts) {
    FileStamp countStamp;
    countStamp.size = count.value_or(0);
    stamps.push_back(countStamp);
  }

  ++listed_;
  if (const SourceReader::Made* made = reader.Recall(this, stamps)) return made->state;
  KnownLinks known;
  bool changed = false;
  PlaceState state;
  for (std::size_t i = 0; i < links.size(); ++i) {
    const ListedLink& listed = links[i];
    Known entry;
    auto it = known_.find(listed.path);
    bool same = it != known_.end() && it->second.stamp.exists == listed.stamp.exists &&
                it->second.stamp.size == listed.stamp.size &&
                it->second.stamp.writeTime == listed.stamp.writeTime;
    // Size and time are the writer's to set: after a notification on its folder, a link
    // that kept them is known by what it is.
    std::uint64_t mark = same ? it->second.stamp.content : 0;
    if (same && looked[i]) {
      mark = ContentMark(listed.path);
      if (mark != 0 && it->second.stamp.content != 0 && mark != it->second.stamp.content) {
        same = false;
      }
      if (mark == 0) mark = it->second.stamp.content;
      changed = changed || mark != it->second.stamp.content;
    }
    if (same) {
      entry = it->second;
      entry.stamp.content = mark;
    } else {
      ++opened_;
      changed = true;
      LinkTarget link;
      entry.stamp = listed.stamp;
      if (const std::int32_t error = ReadShellLink(listed.path, link); error == 0) {
        entry.readable = true;
        entry.link = std::move(link);
        entry.stamp.content = ContentMark(listed.path);
      } else {
        // Unreadable now (half written, not a link, past the cap): the last good reading
        // stands until the file changes again. A browser's link, or any link past the cap
        // (which the shell may still follow), is a part of the place that cannot be read:
        // it is opened again at the next read.
        if (it != known_.end()) {
          entry.readable = it->second.readable;
          entry.link = it->second.link;
        }
        if (error == kLinkTooLarge || (entry.readable && Watched(entry.link))) {
          entry.stamp = it != known_.end() ? it->second.stamp : FileStamp{};
          unreadable.emplace(listed.path, error);
        }
      }
    }
    if (entry.readable && Watched(entry.link)) {
      state.items.push_back(
          {listed.path, ShortcutText(listed.path, entry.link.target, entry.link.arguments)});
    }
    known.emplace(listed.path, std::move(entry));
  }
  changed = changed || known.size() != known_.size();
  known_ = std::move(known);
  if (changed) Keep(reader);
  for (auto& [part, error] : unreadable) state.unreadable.push_back({part, part, error});
  readCounts_ = std::move(counts);
  reader.Remember(this, std::move(stamps), state);
  return state;
}

namespace {

// Each part of a shortcut in a field of its own: its file, target, arguments and start
// folder now, and what a part held before when it changed.
void ShortcutFields(PlaceChange& change, const std::string& shown) {
  std::string oldTarget, oldArguments, target, arguments;
  const bool hadOld =
      change.oldValue != kNone && ParseShortcutText(change.oldValue, oldTarget, oldArguments);
  const bool hasNew = ParseShortcutText(shown, target, arguments);
  const std::string& path = change.item->name;
  change.fields.push_back({"File", path, false, true});
  if (!hasNew) {
    change.fields.push_back({"Now", shown == kNone ? "deleted" : shown, true, true});
  } else {
    const bool targetChanged = !hadOld || oldTarget != target;
    const bool argumentsChanged = !hadOld || oldArguments != arguments;
    change.fields.push_back({"Target", target, targetChanged, true});
    if (hadOld && targetChanged) change.fields.push_back({"Target before", oldTarget});
    change.fields.push_back(
        {"Arguments", arguments.empty() ? "(none)" : arguments, argumentsChanged, true, true});
    if (hadOld && argumentsChanged) {
      change.fields.push_back(
          {"Arguments before", oldArguments.empty() ? "(none)" : oldArguments, false, false, true});
    }
    LinkTarget link;
    if (StampOf(path).exists && ReadShellLink(path, link) == 0) {
      change.fields.push_back(
          {"Start folder", link.workingFolder.empty() ? "(none)" : link.workingFolder});
    }
  }
  if (change.oldValue == kNone) {
    change.yesDoes = "YES removes the shortcut's arguments; it keeps its target.";
  } else if (hadOld) {
    change.yesDoes = "YES puts the shortcut's target and arguments back to what they were" +
                     std::string(oldArguments.empty() ? " (no arguments)." : ".");
  }
}

}  // namespace

void ShortcutSource::Describe(PlaceChange& change, const PlaceState&, const PlaceState&) const {
  if (!change.item) return;
  std::string target, arguments;
  if (change.newValue != kNone) {
    if (ParseShortcutText(change.newValue, target, arguments)) {
      change.lookups = UrlsIn(arguments);
      change.pointsTo = target;
    }
    ShortcutFields(change, change.newValue);
    return;
  }
  // Gone from the watched shortcuts while the file is still there: pointed elsewhere
  // without the browser's icon. The alert shows where it points now.
  LinkTarget link;
  if (StampOf(change.item->name).exists && ReadShellLink(change.item->name, link) == 0) {
    change.shownNew = ShortcutText(change.item->name, link.target, link.arguments);
    change.lookups = UrlsIn(link.arguments);
    change.pointsTo = link.target;
  }
  ShortcutFields(change, change.shownNew.empty() ? std::string(kNone) : change.shownNew);
}

bool ShortcutSource::Asks(const PlaceChange& change) const {
  if (!change.item) return true;
  std::string target, arguments;
  if (change.itemAdded) {
    return !(ParseShortcutText(change.newValue, target, arguments) && arguments.empty() &&
             IsBrowserProgram(target));
  }
  if (!change.itemChanged) return StampOf(change.item->name).exists;
  return true;
}

std::int32_t ShortcutSource::Undo(const PlaceChange& change) const {
  if (!change.item) return kInvalidData;
  const std::string& path = change.item->name;
  std::string target, arguments;
  if (change.oldValue == kNone) {
    // A new shortcut: its arguments go, its target stays.
    LinkTarget link;
    if (std::int32_t status = ReadShellLink(path, link)) return status;
    return WriteShellLink(path, link.target, "");
  }
  if (!ParseShortcutText(change.oldValue, target, arguments)) return kInvalidData;
  return WriteShellLink(path, target, arguments);
}

std::vector<WatchedFolder> ShortcutSource::WatchFolders() const {
  return WatchedOf(folders_);
}

int ShortcutSource::opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

int ShortcutSource::listed() const {
  std::lock_guard lock(mutex_);
  return listed_;
}

std::size_t ShortcutSource::ownNotifications() const {
  std::lock_guard lock(mutex_);
  return signals_ ? signals_->armed() : 0;
}

std::string ShortcutSource::Name() const {
  return "the browser shortcuts";
}

}  // namespace quillfence
