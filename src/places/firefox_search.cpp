#include "places/firefox_search.h"

#include <cstdio>

#include "places/chromium_settings.h"
#include "places/firefox_settings.h"
#include "places/json_paths.h"
#include "places/mozlz4.h"
#include "settings/browser_actions.h"
#include "settings/file_seal.h"

namespace quillfence {
namespace {

constexpr char kFile[] = "search.json.mozlz4";
constexpr char kSetting[] = "default search engine";
constexpr std::uint64_t kMaxFileBytes = 16u << 20;
constexpr std::int32_t kInvalidData = 13;
constexpr std::int32_t kFileNotFound = 2;

std::string LockPath(const std::string& folder) {
  return JoinPath(folder, "parent.lock");
}

// A short stable name for a text (FNV-1a, 64 bits).
std::string Fingerprint(const std::string& text) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash));
  return out;
}

std::optional<std::string> ProfileOf(const PlaceChange& change) {
  std::string profile, rest;
  if (!change.item || !SplitProfileItemName(change.item->name, profile, rest)) return std::nullopt;
  if (rest != ProfileItemName(kFile, kSetting)) return std::nullopt;
  return profile;
}

}  // namespace

std::optional<std::string> DefaultSearchEngine(const std::string& json) {
  const std::optional<JsonValues> values = ValuesAtPaths(
      json, {"metaData.defaultEngineId", "metaData.current", "engines"}, kProfileFileLimits);
  if (!values) return std::nullopt;
  std::string id, current;
  if (auto it = values->find("metaData.defaultEngineId"); it != values->end()) id = it->second.text;
  if (auto it = values->find("metaData.current"); it != values->end()) current = it->second.text;
  if (id.empty() && current.empty()) return std::string("(the built-in default)");
  auto engines = values->find("engines");
  if (engines != values->end() && engines->second.kind == JsonKind::kArray) {
    try {
      for (const nlohmann::json& engine : nlohmann::json::parse(engines->second.text)) {
        if (!engine.is_object()) continue;
        const std::string engineId = engine.value("id", std::string());
        const std::string name = engine.value("_name", std::string());
        if (!(id.empty() ? name == current : engineId == id)) continue;
        std::string url;
        if (auto urls = engine.find("_urls"); urls != engine.end() && urls->is_array()) {
          for (const nlohmann::json& entry : *urls) {
            if (!entry.is_object()) continue;
            const std::string type = entry.value("type", std::string("text/html"));
            if (type == "text/html" && url.empty()) url = entry.value("template", std::string());
          }
        }
        return url.empty() ? name : name + " - " + url;
      }
    } catch (const nlohmann::json::exception&) {
      // A value of another type than Firefox writes: the engine is named by its identifier.
    }
  }
  return id.empty() ? current : id;
}

FirefoxSearchSource::FirefoxSearchSource(const ProfileBrowser& browser, ProfileRoots roots)
    : browser_(browser), roots_(std::move(roots)) {}

std::string FirefoxSearchSource::CopyPath(const std::string& profileFolder,
                                          const std::string& state) const {
  return JoinPath(JoinPath(roots_.localAppData, "Quillfence\\search engines"),
                  Fingerprint(profileFolder) + "-" + Fingerprint(state) + ".mozlz4");
}

std::optional<PlaceState> FirefoxSearchSource::Read(SourceReader& reader) const {
  const std::vector<BrowserProfile> profiles = NamedFirefoxProfiles(browser_, roots_);
  std::vector<FileStamp> stamps;
  for (const BrowserProfile& profile : profiles) {
    stamps.push_back(StampOf(JoinPath(profile.folder, kFile)));
  }
  if (const SourceReader::Made* made = reader.Recall(this, stamps)) return made->state;

  // A file that is there and cannot be read or decoded leaves the whole browser as it was
  // last read.
  std::optional<PlaceState> state(std::in_place);
  for (const BrowserProfile& profile : profiles) {
    const FileBytes& file = reader.File(JoinPath(profile.folder, kFile), kMaxFileBytes);
    if (file.error == kFileMissing && !file.stamp.exists) continue;
    std::optional<std::string> text;
    if (file.error == 0) text = DecodeMozLz4(file.bytes);
    std::optional<std::string> engine;
    if (text) engine = DefaultSearchEngine(*text);
    if (!engine) {
      if (file.error != 0) reader.Failed(file.error);
      state.reset();
      break;
    }
    // Every state read is kept, sealed, so that whichever is accepted can be put back;
    // a copy without the seal (another program's, or an earlier build's) is made again.
    const std::string copy = CopyPath(profile.folder, *engine);
    sealKey_ = reader.sealKey();
    if (!UnsealBytes(sealKey_, ReadFileBytes(copy, kMaxFileBytes + kSealBytes).bytes) &&
        EnsureFolder(copy.substr(0, copy.rfind('\\')))) {
      ReplaceFileBytes(copy, SealBytes(sealKey_, file.bytes));
    }
    state->items.push_back(
        {ProfileItemName(profile.name, ProfileItemName(kFile, kSetting)), std::move(*engine)});
  }
  reader.Remember(this, std::move(stamps), state);
  return state;
}

void FirefoxSearchSource::Describe(PlaceChange& change, const PlaceState&,
                                   const PlaceState&) const {
  const std::optional<std::string> profile = ProfileOf(change);
  if (!profile) return;
  change.note = std::string(browser_.name) + " profile \"" + *profile + "\": " + kSetting;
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
    if (std::optional<std::string> text = DecodeMozLz4(now.bytes))
      engine = DefaultSearchEngine(*text);
  } else if (now.error == kFileMissing) {
    engine = std::string(kNone);
  }
  if (!engine || *engine != change.newValue) return kInvalidData;
  if (change.oldValue == kNone) return static_cast<std::int32_t>(RemoveFileIfSame(path, identity));
  const FileBytes copy =
      ReadFileBytes(CopyPath(folder, change.oldValue), kMaxFileBytes + kSealBytes);
  if (copy.error != 0) return static_cast<std::int32_t>(copy.error);
  // Only a copy the guard made of the accepted state is written back: one another program
  // wrote or changed would be put in the profile as if accepted.
  const std::optional<std::string> bytes = UnsealBytes(sealKey_, copy.bytes);
  std::optional<std::string> text;
  if (bytes) text = DecodeMozLz4(*bytes);
  if (!text || DefaultSearchEngine(*text) != change.oldValue) {
    return static_cast<std::int32_t>(kErrorNotSealed);
  }
  return static_cast<std::int32_t>(ReplaceFileBytes(path, *bytes, &identity));
}

std::vector<WatchedFolder> FirefoxSearchSource::WatchFolders() const {
  std::vector<WatchedFolder> folders;
  for (const BrowserProfile& profile : ProfilesOf(browser_, roots_)) {
    folders.push_back({profile.folder, false});
  }
  return folders;
}

}  // namespace quillfence
