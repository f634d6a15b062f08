#include "places/firefox_extensions.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "places/chromium_extensions.h"
#include "places/json_paths.h"
#include "settings/browser_actions.h"

namespace quillfence {
namespace {

const std::vector<std::string> kAddonPatterns = {"addons.*.id",
                                                 "addons.*.version",
                                                 "addons.*.type",
                                                 "addons.*.location",
                                                 "addons.*.active",
                                                 "addons.*.userDisabled",
                                                 "addons.*.foreignInstall",
                                                 "addons.*.defaultLocale.name"};

// Where an add-on came from, in the user's words; empty for Firefox's own.
std::string Origin(const std::string& location, bool foreign) {
  if (location == "app-profile") return foreign ? "side-loaded" : "web store";
  if (location.rfind("winreg-", 0) == 0) return "registry";
  if (location == "app-system-user" || location == "app-system-share" ||
      location == "app-system-local") {
    return "side-loaded";
  }
  if (location == "app-temporary") return "unpacked";
  if (location == "app-builtin" || location == "app-system-defaults" ||
      location == "app-system-addons") {
    return {};
  }
  return location.empty() ? "unknown" : location;
}

// "<id>.xpi" or "<id>": the identifier a side-loaded file is named by.
std::string IdOfFile(const std::string& name) {
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".xpi") == 0) {
    return name.substr(0, name.size() - 4);
  }
  return name;
}

std::pair<std::string, std::string> SplitItem(const std::string& name) {
  std::pair<std::string, std::string> parts{"", name};
  SplitProfileItemName(name, parts.first, parts.second);
  return parts;
}

}  // namespace

std::optional<std::vector<FirefoxAddon>> FirefoxAddons(const std::string& extensionsJson,
                                                       const std::vector<std::string>& files) {
  JsonValues values;
  if (!extensionsJson.empty()) {
    std::optional<JsonValues> read =
        ValuesAtPaths(extensionsJson, kAddonPatterns, kProfileFileLimits);
    if (!read) return std::nullopt;
    values = std::move(*read);
  }
  std::set<std::string> present;
  for (const std::string& file : files) present.insert(IdOfFile(file));
  std::vector<FirefoxAddon> addons;
  std::set<std::string> listed;
  // The entries in the order of the array: "addons.<index>.<field>".
  std::map<std::size_t, std::map<std::string, std::string>> entries;
  for (const auto& [path, value] : values) {
    const std::size_t dot = path.find('.', 7);
    const std::size_t index = std::strtoull(path.c_str() + 7, nullptr, 10);
    entries[index][path.substr(dot + 1)] = value.text;
  }
  for (auto& [index, fields] : entries) {
    const std::string& id = fields["id"];
    if (id.empty() || fields["type"] != "extension") continue;
    const std::string& location = fields["location"];
    const bool foreign = fields["foreignInstall"] == "true";
    const std::string origin = Origin(location, foreign);
    if (origin.empty()) continue;
    listed.insert(id);
    // An add-on of the profile's folder whose file has gone is gone for Firefox too.
    if (location == "app-profile" && !present.count(id)) continue;
    FirefoxAddon addon;
    addon.id = id;
    addon.sideLoaded = location == "app-profile" && foreign;
    const std::string name = fields["defaultLocale.name"];
    addon.text = (name.empty() ? id : name) +
                 (fields["version"].empty() ? "" : " " + fields["version"]) + ", from " + origin;
    const bool disabled = fields["active"] == "false" || fields["userDisabled"] == "true";
    if (disabled) addon.text += ", disabled";
    addon.name = name.empty() ? id : name;
    addon.version = fields["version"];
    addon.origin = origin;
    addon.state = disabled ? "disabled" : "enabled";
    addons.push_back(std::move(addon));
  }
  // Files Firefox has not listed yet: it takes them in at its next start.
  for (const std::string& file : files) {
    const std::string id = IdOfFile(file);
    if (listed.count(id) || id == "staged" || id == "trash") continue;
    addons.push_back({id, "side-loaded file " + file + ", not yet listed by Firefox", true, id, "",
                      "side-loaded file " + file, "not yet listed by Firefox"});
  }
  // What is kept of a profile is bounded: more add-ons than that, and it cannot be read.
  std::size_t bytes = 0;
  for (FirefoxAddon& addon : addons) {
    addon.text = KeptText(std::move(addon.text));
    addon.name = KeptText(std::move(addon.name));
    addon.version = KeptText(std::move(addon.version));
    bytes += addon.id.size() + addon.text.size();
    if (bytes > kMaxProfileBytes) return std::nullopt;
  }
  return addons;
}

FirefoxExtensionsSource::FirefoxExtensionsSource(const ProfileBrowser& browser, ProfileRoots roots,
                                                 bool sideLoaded)
    : browser_(browser), roots_(std::move(roots)), sideLoaded_(sideLoaded) {}

std::optional<PlaceState> FirefoxExtensionsSource::Read(SourceReader& reader) const {
  PlaceState state;
  const std::vector<BrowserProfile> profiles = ProfilesOf(browser_, roots_, &reader);
  // What was kept of a profile that is gone, or no longer read, goes with it.
  ForgetOtherProfiles(known_, profiles);
  ForgetOtherProfiles(failed_, profiles);
  for (const BrowserProfile& profile : profiles) {
    const std::string json = JoinPath(profile.folder, "extensions.json");
    const std::string folder = JoinPath(profile.folder, "extensions");
    std::vector<FileStamp> stamps = {reader.Stamp(json), StampOf(folder)};
    auto known = known_.find(profile.folder);
    const std::vector<FirefoxAddon>* addons = nullptr;
    if (known != known_.end() && known->second.stamps == stamps) {
      addons = &known->second.addons;
    } else {
      auto failed = failed_.find(profile.folder);
      const bool triedThese = failed != failed_.end() && failed->second == stamps;
      std::optional<std::vector<FirefoxAddon>> read;
      if (!triedThese) {
        const FileBytes& file = reader.File(json, kProfileFileLimits.maxBytes);
        // An empty file is one being written; a missing one lists nothing.
        if ((file.error == 0 && !file.bytes.empty()) ||
            (file.error == kFileMissing && !file.stamp.exists)) {
          read = FirefoxAddons(file.error == 0 ? file.bytes : std::string(),
                               ListFolder(folder, false));
        }
      }
      if (read) {
        Profile& made = known_[profile.folder];
        made.stamps = std::move(stamps);
        made.addons = std::move(*read);
        addons = &made.addons;
      } else {
        // Being written, truncated, not JSON: the last good state stands, and the file is
        // read again after its next change.
        failed_[profile.folder] = stamps;
        if (known == known_.end()) return std::nullopt;
        addons = &known->second.addons;
      }
    }
    for (const FirefoxAddon& addon : *addons) {
      if (addon.sideLoaded != sideLoaded_) continue;
      state.items.push_back({ProfileItemName(profile.name, addon.id), addon.text});
    }
  }
  return state;
}

bool FirefoxExtensionsSource::Asks(const PlaceChange& change) const {
  return !OnlyVersionChanged(change);
}

std::string FirefoxExtensionsSource::FolderOf(const std::string& profileName) const {
  for (const BrowserProfile& profile : ProfilesOf(browser_, roots_)) {
    if (profile.name == profileName) return profile.folder;
  }
  return {};
}

bool FirefoxExtensionsSource::Running(const std::string& folder) const {
  return !folder.empty() && HeldExclusively(JoinPath(folder, "parent.lock"));
}

void FirefoxExtensionsSource::Describe(PlaceChange& change, const PlaceState&,
                                       const PlaceState&) const {
  if (!change.item) return;
  const auto [profile, id] = SplitItem(change.item->name);
  change.title = "Firefox, profile " + profile;
  if (!change.itemAdded && !change.itemChanged) {
    change.fields = {{"Add-on", change.oldValue, true}, {"ID", id, false, true}};
    change.note = "An add-on that is gone cannot be put back by the guard: NO accepts it.";
    return;
  }
  change.lookups.push_back(id);
  change.shownNew = change.item->text + " (ID " + id + ", profile " + profile + ")";
  // The name is the add-on's own text: the ID and the origin have fields of their own.
  const auto known = known_.find(FolderOf(profile));
  if (known != known_.end()) {
    for (const FirefoxAddon& addon : known->second.addons) {
      if (addon.id != id) continue;
      change.fields = {
          {"Name", addon.name, change.itemAdded},
          {"ID", id, false, true},
          {"Version", addon.version.empty() ? "(unknown)" : addon.version, change.itemChanged},
          {"Origin", addon.origin, false, true},
          {"State", addon.state},
      };
      if (change.itemChanged) change.fields.push_back({"Before", change.oldValue});
      break;
    }
  }
  if (!sideLoaded_) {
    change.note = "YES opens Firefox at its add-ons page, where it can be removed.";
    change.yesDoes = change.note;
  } else if (Running(FolderOf(profile))) {
    change.note = "Firefox is running: the file is removed once it has closed.";
    change.yesDoes = "YES removes the add-on's file once Firefox has closed.";
  } else {
    change.yesDoes = "YES removes the add-on's file from the profile.";
  }
}

bool FirefoxExtensionsSource::Busy(const PlaceChange& change) const {
  if (!sideLoaded_ || !change.item || (!change.itemAdded && !change.itemChanged)) return true;
  return Running(FolderOf(SplitItem(change.item->name).first));
}

std::int32_t FirefoxExtensionsSource::Undo(const PlaceChange& change) const {
  if (!change.item || (!change.itemAdded && !change.itemChanged)) return kUndoLater;
  const auto [profile, id] = SplitItem(change.item->name);
  const std::string folder = FolderOf(profile);
  if (folder.empty()) return static_cast<std::int32_t>(kFileMissing);
  if (!sideLoaded_) {
    const std::string arguments = "-profile \"" + folder + "\" about:addons";
    if (std::uint32_t status = StartBrowserAt(browser_.processes, arguments)) {
      return static_cast<std::int32_t>(status);
    }
    return kUndoLater;
  }
  if (Running(folder)) return kUndoLater;
  const std::string extensions = JoinPath(folder, "extensions");
  for (const std::string& name : {id + ".xpi", id}) {
    if (std::uint32_t status = DeletePath(JoinPath(extensions, name))) {
      return static_cast<std::int32_t>(status);
    }
  }
  return 0;
}

std::vector<WatchedFolder> FirefoxExtensionsSource::WatchFolders() const {
  std::vector<WatchedFolder> folders;
  const std::string root = BrowserFolder(browser_, roots_);
  if (root.empty()) return folders;
  folders.push_back({root, false});  // profiles.ini
  for (const BrowserProfile& profile : ProfilesOf(browser_, roots_)) {
    folders.push_back({profile.folder, false});
    folders.push_back({JoinPath(profile.folder, "extensions"), false});
  }
  return folders;
}

}  // namespace quillfence
