#include "places/firefox_extensions.h"

#include <algorithm>
#include <cctype>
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
                                                 "addons.*.defaultLocale.name",
                                                 "addons.*.locales.*.name",
                                                 "addons.*.locales.*.locales.*"};

// The text of a file in the profile's extensions folder that Firefox has not listed yet.
const std::string kUnlistedStart = "side-loaded file ";
const std::string kUnlistedEnd = ", not yet listed by Firefox";

// "en-US", "en_us" and "EN-us" alike.
std::string LocaleKey(std::string locale) {
  for (char& c : locale)
    c = c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return locale;
}

// The name of an add-on in the first language it has one for: fields holds its entry's
// "locales.<n>.name" and "locales.<n>.locales.<m>".
std::string LocalisedName(const std::map<std::string, std::string>& fields,
                          const std::vector<std::string>& languages) {
  for (const std::string& wanted : languages) {
    const std::string key = LocaleKey(wanted);
    if (key.empty()) continue;
    const std::string language = key.substr(0, key.find('-'));
    std::string byLanguage;
    for (const auto& [field, value] : fields) {
      // "locales.<n>.locales.<m>": the name is "locales.<n>.name".
      if (!field.starts_with("locales.")) continue;
      const std::size_t dot = field.find('.', 8);
      if (dot == std::string::npos || field.compare(dot, 9, ".locales.") != 0) continue;
      auto name = fields.find(field.substr(0, dot) + ".name");
      if (name == fields.end() || name->second.empty()) continue;
      const std::string have = LocaleKey(value);
      if (have == key) return name->second;
      if (byLanguage.empty() && have.substr(0, have.find('-')) == language) {
        byLanguage = name->second;
      }
    }
    if (!byLanguage.empty()) return byLanguage;
  }
  auto name = fields.find("defaultLocale.name");
  return name == fields.end() ? std::string() : name->second;
}

// Where an add-on came from, in the user's words; empty for Firefox's own.
std::string Origin(const std::string& location, bool foreign) {
  if (location == "app-profile") return foreign ? "side-loaded" : "web store";
  if (location.rfind("winreg-", 0) == 0) return "registry";
  if (location == "app-system-user" || location == "app-system-share" ||
      location == "app-system-local") {
    return "side-loaded";
  }
  if (location == "app-temporary") return "unpacked";
  // Firefox's own add-ons: those it carries inside itself (app-builtin-addons from 140 on,
  // app-system-defaults before), its themes, and those its updates bring.
  if (location == "app-builtin" || location == "app-builtin-addons" ||
      location == "app-system-defaults" || location == "app-system-addons") {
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
                                                       const std::vector<std::string>& files,
                                                       const std::vector<std::string>& languages) {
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
    const std::string name = LocalisedName(fields, languages);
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
    addons.push_back({id, kUnlistedStart + file + kUnlistedEnd, true, id, "",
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
          // Firefox shows an add-on's name in its own language, the user's.
          read = FirefoxAddons(file.error == 0 ? file.bytes : std::string(),
                               ListFolder(folder, false), {UserLanguage()});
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
  // A file side-loaded into the profile was asked about as a file: Firefox listing it at
  // its next start is the same add-on, and no second question (its answer stands: YES has
  // removed the file, or waits for Firefox to close; NO keeps it). Listed as switched off,
  // it is a change of its own.
  if (change.itemChanged && change.oldValue.starts_with(kUnlistedStart) &&
      change.oldValue.ends_with(kUnlistedEnd) && !change.newValue.ends_with(", disabled")) {
    return false;
  }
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
