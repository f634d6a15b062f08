#include "places/firefox_search.h"

#include <cstdlib>
#include <map>
#include <string_view>
#include <utility>

#include "places/chromium_settings.h"
#include "places/firefox_settings.h"
#include "places/json_paths.h"
#include "places/mozlz4.h"
#include "places/shown_fields.h"
#include "settings/browser_actions.h"
#include "settings/file_seal.h"

namespace quillfence {
namespace {

constexpr char kFile[] = "search.json.mozlz4";
constexpr char kSetting[] = "default search engine";
constexpr std::uint64_t kMaxFileBytes = kMaxMozLz4File;
constexpr std::int32_t kInvalidData = 13;
constexpr std::int32_t kFileNotFound = 2;

std::string LockPath(const std::string& folder) {
  return JoinPath(folder, "parent.lock");
}

std::optional<std::string> ProfileOf(const PlaceChange& change) {
  std::string profile, rest;
  if (!change.item || !SplitProfileItemName(change.item->name, profile, rest)) return std::nullopt;
  if (rest != ProfileItemName(kFile, kSetting)) return std::nullopt;
  return profile;
}

constexpr std::string_view kBuiltInDefault = "(the built-in default)";

// The engine a search.json text names: the one it chose, or with builtInDefault the one
// Firefox would choose itself.
std::optional<std::string> EngineOf(const std::string& json, bool builtInDefault) {
  // Streaming, for the few fields of each engine that name it: a text of megabytes of
  // engines costs its reading and the values kept, never a tree of it (which took a text
  // of 16 MiB of "{}" to 600 MB).
  const std::optional<JsonValues> values =
      ValuesAtPaths(json,
                    {"metaData.defaultEngineId", "metaData.current", "metaData.appDefaultEngineId",
                     "engines.*.id", "engines.*._name", "engines.*._isConfigEngine",
                     "engines.*._urls.*.type", "engines.*._urls.*.template"},
                    kProfileFileLimits);
  if (!values) return std::nullopt;
  auto text = [&](const std::string& path) {
    auto it = values->find(path);
    return it == values->end() ? std::string() : it->second.text;
  };
  const std::string appDefault = text("metaData.appDefaultEngineId");
  std::string id = text("metaData.defaultEngineId");
  const std::string current = builtInDefault ? std::string() : text("metaData.current");
  if (builtInDefault) {
    if (appDefault.empty()) return std::nullopt;
    id = appDefault;
  }
  // Without a choice of its own the profile has Firefox's.
  if (id.empty() && current.empty()) id = appDefault;
  if (id.empty() && current.empty()) return std::string(kBuiltInDefault);
  // The engines by their place in the array, and their addresses in theirs.
  struct Engine {
    std::string id, name;
    bool config = false;  // one of Firefox's own, listed by name only
    std::map<std::size_t, std::pair<std::string, std::string>> urls;  // type, template
  };
  std::map<std::size_t, Engine> engines;
  constexpr std::string_view kEngines = "engines.";
  for (const auto& [path, value] : *values) {
    if (!path.starts_with(kEngines)) continue;
    char* end = nullptr;
    const std::size_t index = std::strtoull(path.c_str() + kEngines.size(), &end, 10);
    const std::string field = *end == '.' ? std::string(end + 1) : std::string();
    Engine& engine = engines[index];
    const std::string string = value.kind == JsonKind::kString ? value.text : std::string();
    if (field == "id") engine.id = string;
    if (field == "_name") engine.name = string;
    if (field == "_isConfigEngine") engine.config = value.text == "true";
    if (!field.starts_with("_urls.")) continue;
    const std::size_t url = std::strtoull(field.c_str() + 6, &end, 10);
    const std::string part = *end == '.' ? std::string(end + 1) : std::string();
    auto& [type, address] = engine.urls[url];
    if (part == "type") type = value.kind == JsonKind::kString ? value.text : std::string("?");
    if (part == "template") address = string;
  }
  for (const auto& [index, engine] : engines) {
    if (!(id.empty() ? engine.name == current : engine.id == id)) continue;
    std::string url;
    for (const auto& [at, entry] : engine.urls) {
      // An address without a type is a page's.
      if ((entry.first.empty() || entry.first == "text/html") && url.empty()) url = entry.second;
    }
    if (!url.empty()) return engine.name + " - " + url;
    // Firefox's own engines carry no address in the file: it has them built in.
    if (!engine.config) return engine.name;
    return engine.name + (engine.id == appDefault ? " " + std::string(kBuiltInDefault)
                                                  : std::string(" (built in)"));
  }
  if (!id.empty() && id == appDefault) return id + " " + std::string(kBuiltInDefault);
  return id.empty() ? current : id;
}

}  // namespace

std::optional<std::string> DefaultSearchEngine(const std::string& json) {
  return EngineOf(json, false);
}

std::optional<std::string> BuiltInDefaultEngine(const std::string& json) {
  std::optional<std::string> engine = EngineOf(json, true);
  if (engine && !IsBuiltInDefaultEngine(*engine)) return std::nullopt;
  return engine;
}

bool IsBuiltInDefaultEngine(const std::string& text) {
  return text.ends_with(kBuiltInDefault);
}

FirefoxSearchSource::FirefoxSearchSource(const ProfileBrowser& browser, ProfileRoots roots)
    : browser_(browser), roots_(std::move(roots)) {}

std::string FirefoxSearchSource::CopyPath(const std::string& profileFolder,
                                          const std::string& state) const {
  return JoinPath(JoinPath(roots_.localAppData, "Quillfence\\search engines"),
                  TextFingerprint(profileFolder) + "-" + TextFingerprint(state) + ".mozlz4");
}

std::optional<PlaceState> FirefoxSearchSource::Read(SourceReader& reader) const {
  // Each profile's file is read again only when it changed; the reader keeps the engine it
  // named while the profile is read. A file that is there and cannot be read or decoded
  // leaves the whole browser as it was last read.
  PlaceState state;
  for (const BrowserProfile& profile : NamedFirefoxProfiles(browser_, roots_, &reader)) {
    const std::string path = JoinPath(profile.folder, kFile);
    std::vector<FileStamp> stamps{reader.Stamp(path)};
    const SourceReader::Made* made = reader.Recall(this, stamps, profile.folder);
    if (!made) {
      std::optional<PlaceState> items(std::in_place);
      const FileBytes& file = reader.File(path, kMaxFileBytes);
      if (!(file.error == kFileMissing && !file.stamp.exists)) {
        std::optional<std::string> text;
        if (file.error == 0) text = DecodeMozLz4(file.bytes);
        std::optional<std::string> engine;
        if (text) engine = DefaultSearchEngine(*text);
        text.reset();
        if (engine) {
          *engine = KeptText(std::move(*engine));
          // Every state read is kept, sealed, so that whichever is accepted can be put
          // back; a copy without the seal (another program's, or an earlier build's) is
          // made again.
          const std::string copy = CopyPath(profile.folder, *engine);
          sealKey_ = reader.sealKey();
          if (!UnsealBytes(sealKey_, ReadFileBytes(copy, kMaxFileBytes + kSealBytes).bytes) &&
              EnsureFolder(copy.substr(0, copy.rfind('\\')))) {
            ReplaceFileBytes(copy, SealBytes(sealKey_, file.bytes));
          }
          items->items.push_back({ProfileItemName(profile.name, ProfileItemName(kFile, kSetting)),
                                  std::move(*engine)});
        } else {
          if (file.error != 0) reader.Failed(static_cast<std::int32_t>(file.error));
          items.reset();
        }
      }
      made = &reader.Remember(this, std::move(stamps), std::move(items), profile.folder);
    }
    if (!made->state) return std::nullopt;
    state.items.insert(state.items.end(), made->state->items.begin(), made->state->items.end());
  }
  return state;
}

void FirefoxSearchSource::Describe(PlaceChange& change, const PlaceState&,
                                   const PlaceState&) const {
  const std::optional<std::string> profile = ProfileOf(change);
  if (!profile) return;
  change.note = std::string(browser_.name) + " profile \"" + *profile + "\": " + kSetting;
  SettingFields(change, std::string(browser_.name) + ", profile " + *profile, kSetting, false);
  change.yesDoes = "YES puts the old search engine back" +
                   std::string(change.oldValue == kNone ? " (none)." : ".");
  const std::string folder = FolderOf(*profile);
  if (!folder.empty()) {
    const std::string path = JoinPath(folder, kFile);
    change.target = FileTarget{path, IdentityOf(path)};
  }
  if (!folder.empty() && HeldExclusively(LockPath(folder))) {
    change.note += ". " + std::string(browser_.name) +
                   " is running with this profile: the undo waits until it has closed.";
  }
  change.database = DatabaseKind::kSearch;
  if (change.newValue == kNone) return;
  const std::size_t dash = change.newValue.find(" - ");
  if (dash != std::string::npos)
    change.lookups.push_back(SearchHostOf(change.newValue.substr(dash + 3)));
}

std::string FirefoxSearchSource::FolderOf(const std::string& profile) const {
  for (const BrowserProfile& known : NamedFirefoxProfiles(browser_, roots_)) {
    if (known.name == profile) return known.folder;
  }
  return {};
}

bool FirefoxSearchSource::Busy(const PlaceChange& change) const {
  const std::optional<std::string> profile = ProfileOf(change);
  if (!profile) return false;
  const std::string folder = FolderOf(*profile);
  return !folder.empty() && HeldExclusively(LockPath(folder));
}

std::int32_t FirefoxSearchSource::Undo(const PlaceChange& change) const {
  const std::optional<std::string> profile = ProfileOf(change);
  if (!profile) return kInvalidData;
  // The file asked about, in the folder the profile had then.
  if (!change.target) return kFileNotFound;
  const std::string& path = change.target->path;
  const FileIdentity& identity = change.target->identity;
  const std::string folder = path.substr(0, path.find_last_of('\\'));
  if (HeldExclusively(LockPath(folder))) return kUndoLater;
  if (std::uint32_t status = CheckFileTarget(*change.target)) {
    return static_cast<std::int32_t>(status);
  }
  // The file must still be in the state asked about.
  const FileBytes now = ReadFileBytes(path, kMaxFileBytes);
  std::optional<std::string> engine;
  if (now.error == 0) {
    if (std::optional<std::string> text = DecodeMozLz4(now.bytes)) {
      engine = DefaultSearchEngine(*text);
      if (engine) engine = KeptText(std::move(*engine));
    }
  } else if (now.error == kFileMissing) {
    engine = std::string(kNone);
  }
  if (!engine || *engine != change.newValue) return kInvalidData;
  std::string accepted = change.oldValue;
  if (accepted == kNone) {
    // A profile whose engine was Firefox's own had nothing accepted (that is no question):
    // the kept copy of the file in that state goes back, else the file goes and Firefox
    // makes a new one.
    std::optional<std::string> builtIn;
    if (now.error == 0) {
      if (std::optional<std::string> text = DecodeMozLz4(now.bytes)) {
        builtIn = BuiltInDefaultEngine(*text);
      }
    }
    if (builtIn) builtIn = KeptText(std::move(*builtIn));
    if (!builtIn ||
        ReadFileBytes(CopyPath(folder, *builtIn), kMaxFileBytes + kSealBytes).error != 0) {
      return static_cast<std::int32_t>(RemoveFileIfSame(path, identity));
    }
    accepted = *builtIn;
  }
  const FileBytes copy = ReadFileBytes(CopyPath(folder, accepted), kMaxFileBytes + kSealBytes);
  if (copy.error != 0) return static_cast<std::int32_t>(copy.error);
  // Only a copy the guard made of the accepted state is written back: one another program
  // wrote or changed would be put in the profile as if accepted.
  const std::optional<std::string> bytes = UnsealBytes(sealKey_, copy.bytes);
  std::optional<std::string> kept;
  if (bytes) {
    if (std::optional<std::string> text = DecodeMozLz4(*bytes)) {
      kept = DefaultSearchEngine(*text);
      if (kept) kept = KeptText(std::move(*kept));
    }
  }
  if (!kept || *kept != accepted) {
    return static_cast<std::int32_t>(kErrorNotSealed);
  }
  return static_cast<std::int32_t>(ReplaceFileBytes(path, *bytes, &identity));
}

std::vector<WatchedFolder> FirefoxSearchSource::WatchFolders() const {
  // The folder that holds profiles.ini too: a profile that appears is read from then on,
  // and the place has its notifications before any profile exists.
  std::vector<WatchedFolder> folders;
  const std::string root = BrowserFolder(browser_, roots_);
  if (root.empty()) return folders;
  folders.push_back({root, false});
  for (const BrowserProfile& profile : ProfilesOf(browser_, roots_)) {
    folders.push_back({profile.folder, false});
  }
  return folders;
}

}  // namespace quillfence
