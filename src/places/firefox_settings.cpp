/*
 * Reads the home page, start-up page and proxy preferences from user.js and prefs.js in every
 * profile of one Firefox, and undoes a change to one of them by rewriting that one file. Read
 * names the profiles, then for each one either recalls what was made for the same file stamps or
 * parses both files and keeps the last statement of each known preference as an item. Describe
 * takes the item name apart again and pins the file's path and identity into the change. Undo
 * later relies on that pinned target rather than on the current profile list. Busy, Describe and
 * Undo all treat a held parent.lock as Firefox running with the profile.
 */
#include "places/firefox_settings.h"

#include <algorithm>

#include "places/chromium_settings.h"
#include "places/shown_fields.h"
#include "settings/browser_actions.h"

namespace quillfence {
namespace {

// A prefs.js of many thousand lines is a few megabytes.
constexpr std::uint64_t kMaxPrefsBytes = 16u << 20;
// The order is used: user.js is read first, so its items come before prefs.js's in each profile,
// and kFiles[0] is what Describe tests to say that user.js wins.
constexpr const char* kFiles[] = {"user.js", "prefs.js"};
constexpr std::int32_t kInvalidData = 13;  // ERROR_INVALID_DATA
constexpr std::int32_t kPathNotFound = 3;  // ERROR_PATH_NOT_FOUND

// Built once from the table and handed to ParsePrefs, so that statements of any other preference
// are not kept.
const std::vector<std::string>& PrefNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const FirefoxPref& pref : FirefoxPrefs()) all.push_back(pref.name);
    return all;
  }();
  return names;
}

// A linear search of the table; null for a name it does not hold, and Describe and Undo then stop.
const FirefoxPref* PrefNamed(const std::string& name) {
  for (const FirefoxPref& pref : FirefoxPrefs()) {
    if (name == pref.name) return &pref;
  }
  return nullptr;
}

struct ItemParts {
  std::string profile, file, pref;
};
// The item name is split twice, first into the profile and the rest, then the rest into file and
// preference. It yields nothing without an item, when either split fails, or when the file is
// neither user.js nor prefs.js.
std::optional<ItemParts> PartsOf(const PlaceChange& change) {
  ItemParts parts;
  std::string rest;
  if (!change.item || !SplitProfileItemName(change.item->name, parts.profile, rest)) {
    return std::nullopt;
  }
  if (!SplitProfileItemName(rest, parts.file, parts.pref)) return std::nullopt;
  if (parts.file != kFiles[0] && parts.file != kFiles[1]) return std::nullopt;
  return parts;
}

std::string LockPath(const std::string& folder) {
  return JoinPath(folder, "parent.lock");
}

// Splits on '|' and drops empty pieces; the loop runs once more with start equal to the size,
// which takes the last piece. For "a||b|": "a" at 0..1, an empty piece at 2, "b" at 3..4, an empty
// end at 5, giving {"a", "b"}.
std::vector<std::string> Pages(const std::string& value) {
  std::vector<std::string> pages;
  std::size_t start = 0;
  while (start <= value.size()) {
    std::size_t end = value.find('|', start);
    if (end == std::string::npos) end = value.size();
    if (end > start) pages.push_back(value.substr(start, end - start));
    start = end + 1;
  }
  return pages;
}

}  // namespace

// Only the home page has pages set, so only its new value is looked up; the table's order is the
// order of items within each file.
const std::vector<FirefoxPref>& FirefoxPrefs() {
  static const std::vector<FirefoxPref> prefs = {
      {"browser.startup.homepage", "home page", PrefType::kString, true},
      {"browser.startup.page", "page at start-up (0 = blank, 1 = home page, 3 = last session)",
       PrefType::kNumber, false},
      {"network.proxy.type", "proxy type (0 = none, 1 = manual, 2 = automatic script)",
       PrefType::kNumber, false},
      {"network.proxy.http", "HTTP proxy", PrefType::kString, false},
      {"network.proxy.http_port", "HTTP proxy port", PrefType::kNumber, false},
      {"network.proxy.autoconfig_url", "automatic proxy script", PrefType::kString, false},
  };
  return prefs;
}

// The names come in the order ProfilesOf gives, so FolderOf, which runs this again, finds the same
// name for the same folder while the list is unchanged.
std::vector<BrowserProfile> NamedFirefoxProfiles(const ProfileBrowser& browser,
                                                 const ProfileRoots& roots, SourceReader* reader) {
  std::vector<BrowserProfile> profiles = ProfilesOf(browser, roots, reader);
  std::vector<std::string> taken;
  for (BrowserProfile& profile : profiles) {
    // The separator is replaced so that a profile name cannot split the item name in the wrong
    // place.
    std::replace(profile.name.begin(), profile.name.end(), kProfileSeparator, ' ');
    std::string name = profile.name;
    // Counts up from 2 until the name is free: two profiles called "work" become "work" and "work
    // (2)".
    for (int number = 2; std::find(taken.begin(), taken.end(), name) != taken.end(); ++number) {
      name = profile.name + " (" + std::to_string(number) + ")";
    }
    profile.name = name;
    taken.push_back(std::move(name));
  }
  return profiles;
}

FirefoxPrefsSource::FirefoxPrefsSource(const ProfileBrowser& browser, ProfileRoots roots)
    : browser_(browser), roots_(std::move(roots)) {}

std::optional<PlaceState> FirefoxPrefsSource::Read(SourceReader& reader) const {
  // Each profile is read again only when one of its two files changed; the reader keeps
  // what was made of it while the profile is read. A file that is there and cannot be read
  // (locked, a folder, too large) leaves the whole browser as it was last read.
  PlaceState state;
  for (const BrowserProfile& profile : NamedFirefoxProfiles(browser_, roots_, &reader)) {
    std::vector<FileStamp> stamps;
    // Both files are stamped, missing ones too, and with the folder they are the key under which
    // the made state is recalled.
    for (const char* file : kFiles) stamps.push_back(reader.Stamp(JoinPath(profile.folder, file)));
    const SourceReader::Made* made = reader.Recall(this, stamps, profile.folder);
    if (!made) {
      // Starts as an empty state and is reset on a read failure, so the remembered entry records
      // the failure for these stamps.
      std::optional<PlaceState> items(std::in_place);
      for (const char* file : kFiles) {
        const FileBytes& bytes = reader.File(JoinPath(profile.folder, file), kMaxPrefsBytes);
        // A missing file adds no items; the other file is still read.
        if (bytes.error == kFileMissing) continue;
        if (bytes.error != 0) {
          reader.Failed(bytes.error);
          items.reset();
          break;
        }
        const std::vector<PrefStatement> statements = ParsePrefs(bytes.bytes, PrefNames());
        for (const FirefoxPref& pref : FirefoxPrefs()) {
          // Only the last statement of a preference in a file becomes an item.
          if (const PrefStatement* last = LastPref(statements, pref.name)) {
            items->items.push_back({ProfileItemName(profile.name, ProfileItemName(file, pref.name)),
                                    KeptText(last->value)});
          }
        }
      }
      made = &reader.Remember(this, std::move(stamps), std::move(items), profile.folder);
    }
    // One failed profile discards the whole state, not just that profile's items.
    if (!made->state) return std::nullopt;
    state.items.insert(state.items.end(), made->state->items.begin(), made->state->items.end());
  }
  return state;
}

void FirefoxPrefsSource::Describe(PlaceChange& change, const PlaceState&, const PlaceState&) const {
  const std::optional<ItemParts> parts = PartsOf(change);
  if (!parts) return;
  const FirefoxPref* pref = PrefNamed(parts->pref);
  if (!pref) return;
  // For example: Firefox profile "work" (user.js, which wins over prefs.js): home page.
  change.note = std::string(browser_.name) + " profile \"" + parts->profile + "\" (" + parts->file +
                (parts->file == kFiles[0] ? ", which wins over prefs.js" : "") +
                "): " + pref->label;
  SettingFields(change, std::string(browser_.name) + ", profile " + parts->profile,
                pref->label + std::string(" (") + parts->file + ")", pref->pages);
  // An old value of kNone means the statement was added, so undoing it removes the line.
  change.yesDoes = change.oldValue == kNone ? "YES removes the new value from " + parts->file + "."
                                            : "YES puts the old value back in " + parts->file + ".";
  // The folder is looked up by the current name; when the profile is gone no target is set and
  // Undo returns kPathNotFound.
  const std::string folder = FolderOf(parts->profile);
  if (!folder.empty()) {
    const std::string path = JoinPath(folder, parts->file);
    change.target = FileTarget{path, IdentityOf(path)};
  }
  if (!folder.empty() && HeldExclusively(LockPath(folder))) {
    change.note += ". " + std::string(browser_.name) +
                   " is running with this profile: the undo waits until it has closed.";
  }
  change.database = DatabaseKind::kHome;
  // Lookups are only made for a pages preference that still has a value.
  if (pref->pages && change.newValue != kNone) change.lookups = Pages(change.newValue);
}

std::string FirefoxPrefsSource::FolderOf(const std::string& profile) const {
  for (const BrowserProfile& known : NamedFirefoxProfiles(browser_, roots_)) {
    if (known.name == profile) return known.folder;
  }
  return {};
}

// False when the item cannot be taken apart or the profile is gone, so the question is not held
// back.
bool FirefoxPrefsSource::Busy(const PlaceChange& change) const {
  const std::optional<ItemParts> parts = PartsOf(change);
  if (!parts) return false;
  const std::string folder = FolderOf(parts->profile);
  return !folder.empty() && HeldExclusively(LockPath(folder));
}

std::int32_t FirefoxPrefsSource::Undo(const PlaceChange& change) const {
  const std::optional<ItemParts> parts = PartsOf(change);
  if (!parts) return kInvalidData;
  const FirefoxPref* pref = PrefNamed(parts->pref);
  // The file asked about, in the folder the profile had then: a profiles.ini repointed
  // since does not move the undo to another profile.
  if (!pref || !change.target) return kPathNotFound;
  const std::string& path = change.target->path;
  // The folder is the target path up to its last backslash, not the profile's current folder.
  const std::string folder = path.substr(0, path.find_last_of('\\'));
  // The lock is checked first: while Firefox runs, the answer waits instead of failing on the
  // file.
  if (HeldExclusively(LockPath(folder))) return kUndoLater;
  if (std::uint32_t status = CheckFileTarget(*change.target)) {
    return static_cast<std::int32_t>(status);
  }

  FileBytes file = ReadFileBytes(path, kMaxPrefsBytes);
  // Missing now and missing when described: the undo writes the file from empty bytes.
  if (file.error == kFileMissing && !change.target->identity.exists) {
    file.error = 0;  // a file that was not there is written anew with the one line
  }
  if (file.error != 0) return static_cast<std::int32_t>(file.error);
  // The file must still hold what was asked about: anything else is a change of its own
  // for the next check, and is not written over.
  const std::vector<PrefStatement> statements = ParsePrefs(file.bytes, {pref->name});
  const PrefStatement* last = LastPref(statements, pref->name);
  const std::string now = last ? KeptText(last->value) : std::string(kNone);
  // For example, if the change was to "2" and the file now says "0", nothing is written and
  // kInvalidData is returned.
  if (now != change.newValue) return kInvalidData;
  // A value kept cut is not known whole, and is not written back.
  if (IsCutText(change.oldValue)) return kInvalidData;

  std::string text;
  if (change.oldValue == kNone) {
    text = WithoutPref(file.bytes, pref->name);
  } else {
    PrefType type = pref->type;
    // A number that is not one goes back as the text it was.
    if (type == PrefType::kNumber &&
        (change.oldValue.empty() ||
         change.oldValue.find_first_not_of("-0123456789") != std::string::npos)) {
      type = PrefType::kString;
    }
    text = WithPref(file.bytes, pref->name, type, change.oldValue);
    // Firefox must read the value put back, or the undo did not happen.
    if (!PrefReadsAs(text, pref->name, type, change.oldValue)) return kInvalidData;
  }
  // The identity is passed with the path, and the status of the replace is the undo's result.
  return static_cast<std::int32_t>(ReplaceFileBytes(path, text, &change.target->identity));
}

// The browser folder holds profiles.ini and each profile folder holds the two files, so a change
// to either shows up in one of these folders.
std::vector<WatchedFolder> FirefoxPrefsSource::WatchFolders() const {
  std::vector<WatchedFolder> folders;
  const std::string root = BrowserFolder(browser_, roots_);
  if (root.empty()) return folders;
  folders.push_back({root, false});  // profiles.ini
  for (const BrowserProfile& profile : ProfilesOf(browser_, roots_)) {
    folders.push_back({profile.folder, false});
  }
  return folders;
}

}  // namespace quillfence
