#include "places/browser_profiles.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "engine/names.h"

namespace quillfence {
namespace {

// Firefox's profiles.ini is a few hundred bytes; anything much larger is not one.
constexpr std::uint64_t kMaxProfilesIni = 256 * 1024;

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

bool IsChromiumProfileName(const std::string& name) {
  return name == "Default" || (name.rfind("Profile ", 0) == 0 && name.size() > 8);
}

bool Climbs(const std::string& path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("\\/", start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0 && end - start == 2) return true;
    start = end + 1;
  }
  return false;
}

bool Absolute(const std::string& path) {
  return (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) ||
         path.rfind("\\\\", 0) == 0;
}

// A folder path in one form: '/' as '\\', no repeated separator (but the two that begin a
// network path), no "." part, no separator at the end (but a drive's root).
std::string NormalPath(std::string_view path) {
  std::string normal;
  normal.reserve(path.size());
  std::size_t start = 0;
  if (path.size() >= 2 && (path[0] == '\\' || path[0] == '/') &&
      (path[1] == '\\' || path[1] == '/')) {
    normal = "\\\\";
    start = 2;
  }
  while (start < path.size()) {
    std::size_t end = path.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") {
      if (!normal.empty() && normal.back() != '\\') normal += '\\';
      normal += part;
    }
    start = end + 1;
  }
  if (normal.size() == 2 && normal[1] == ':') normal += '\\';
  return normal;
}

// Spellings of a path that name one folder on every file system the browsers use.
std::string PathKey(const std::string& normal) {
  std::string key = normal;
  for (char& c : key) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return key;
}

// The text cut to at most `cap` bytes without splitting a UTF-8 character.
std::string_view CutUtf8(std::string_view text, std::size_t cap) {
  if (text.size() <= cap) return text;
  std::size_t end = cap;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

constexpr std::string_view kCutMark = " ... (";
constexpr std::string_view kCutEnd = " bytes, fingerprint ";

// The profiles of a browser's list that are read: each folder once (by what it resolves to,
// so two spellings or a junction make one), the default ones first, then the most recently
// written, at most kMaxBrowserProfiles, given back in the list's order. A listed folder that
// is not there yet is taken after those that are.
struct Chosen {
  std::vector<ListedProfile> profiles;
  std::vector<bool> present;         // whether each was there when chosen
  std::size_t total = 0;             // distinct folders listed
  std::vector<std::string> leftOut;  // the first kItemsShown names not read
};

Chosen ChooseProfiles(std::vector<ListedProfile> listed) {
  struct Candidate {
    std::size_t index;
    FileStamp stamp;
    std::string key;
  };
  std::vector<Candidate> candidates;
  candidates.reserve(listed.size());
  for (std::size_t i = 0; i < listed.size(); ++i) {
    Candidate candidate{i, {}, {}};
    const FileIdentity identity = ResolvedIdentityOf(listed[i].folder, candidate.stamp);
    // A file is no profile; a folder missing now may come (Firefox lists one before it makes
    // it), and is told apart by its spelling until then.
    if (candidate.stamp.exists && !candidate.stamp.folder) continue;
    candidate.key = identity.exists && (identity.index != 0 || identity.volume != 0)
                        ? std::to_string(identity.volume) + ":" + std::to_string(identity.index)
                        : "path:" + PathKey(listed[i].folder);
    candidates.push_back(std::move(candidate));
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&](const Candidate& a, const Candidate& b) {
                     if (listed[a.index].isDefault != listed[b.index].isDefault)
                       return listed[a.index].isDefault;
                     if (a.stamp.exists != b.stamp.exists) return a.stamp.exists;
                     return a.stamp.writeTime > b.stamp.writeTime;
                   });
  Chosen chosen;
  std::unordered_set<std::string> seen;
  std::vector<std::pair<std::size_t, bool>> taken;
  for (const Candidate& candidate : candidates) {
    if (!seen.insert(candidate.key).second) continue;
    ++chosen.total;
    if (taken.size() < kMaxBrowserProfiles) {
      taken.push_back({candidate.index, candidate.stamp.exists});
    } else if (chosen.leftOut.size() < kItemsShown) {
      chosen.leftOut.push_back(listed[candidate.index].name);
    }
  }
  std::sort(taken.begin(), taken.end());
  for (const auto& [index, present] : taken) {
    chosen.profiles.push_back(std::move(listed[index]));
    chosen.present.push_back(present);
  }
  return chosen;
}

// What a browser's list gave when it was last read, with the stamp it was read under: a
// Chromium browser's folder (the folder's write time moves when an entry comes, goes or is
// renamed), Firefox's profiles.ini. Every check asks each profile row for the profiles,
// several rows per browser; listing the folder and opening profiles.ini each time were most
// of an idle check's cost for the profile rows under Wine. Shared by every caller (the
// change watch's thread too), by path. Only the profiles chosen are kept, so a list of
// thousands costs one reading of it, not one per check.
class ProfileListings {
 public:
  static ProfileListings& Instance() {
    static ProfileListings listings;
    return listings;
  }

  // The chosen profiles of the list at path, made again by `list` when the stamp moved or
  // `again` says so; the line about those left out said once through the reader.
  template <typename List>
  Chosen Get(const std::string& path, const FileStamp& stamp, bool again, SourceReader* reader,
             const ProfileBrowser& browser, List list) {
    const std::lock_guard<std::mutex> lock(mutex_);
    Known& known = known_[path];
    if (!known.valid || known.stamp != stamp || again) {
      known.chosen = ChooseProfiles(list());
      known.stamp = stamp;
      known.valid = true;
      std::string note;
      if (known.chosen.total > known.chosen.profiles.size())
        note = LeftOutLine(browser, known.chosen);
      // Said again only when it says something else.
      if (note != known.note) {
        known.note = std::move(note);
        known.said = false;
      }
    }
    if (reader && !known.note.empty() && !known.said) {
      reader->Say(known.note);
      known.said = true;
    }
    return known.chosen;
  }

 private:
  static std::string LeftOutLine(const ProfileBrowser& browser, const Chosen& chosen) {
    std::string line = std::string(" - ") + browser.name + " has " + GroupedNumber(chosen.total) +
                       " profiles: " + std::to_string(chosen.profiles.size()) +
                       " are watched (the default and the most recently used); not watched: ";
    for (std::size_t i = 0; i < chosen.leftOut.size(); ++i) {
      line += (i ? ", " : "") + chosen.leftOut[i];
    }
    const std::size_t rest = chosen.total - chosen.profiles.size() - chosen.leftOut.size();
    if (rest > 0) line += " and " + GroupedNumber(rest) + " more";
    return line;
  }

  struct Known {
    bool valid = false;
    FileStamp stamp;
    Chosen chosen;
    std::string note;
    bool said = false;
  };
  std::mutex mutex_;
  std::map<std::string, Known> known_;
};

// A stamp that can stand for what was read: of something there, taken without error.
bool Usable(const FileStamp& stamp) {
  return stamp.exists && stamp.error == 0;
}

// The Chromium profile folders in a browser's folder, by name, in name order.
std::vector<ListedProfile> ChromiumProfileFolders(const ProfileBrowser& browser,
                                                  const std::string& folder, SourceReader* reader) {
  const FileStamp stamp = StampOf(folder);
  if (!Usable(stamp) || !stamp.folder) return {};
  // The stamp is taken before the listing: an entry that comes in between moves the write
  // time past the stamp kept, and the next call lists again.
  return ProfileListings::Instance()
      .Get(folder, stamp, false, reader, browser,
           [&] {
             std::vector<std::string> names = ListFolder(folder, true);
             std::sort(names.begin(), names.end());
             std::vector<ListedProfile> profiles;
             for (std::string& name : names) {
               if (!IsChromiumProfileName(name)) continue;
               std::string path = JoinPath(folder, name);
               const bool isDefault = name == "Default";
               profiles.push_back({std::move(name), std::move(path), isDefault});
             }
             return profiles;
           })
      .profiles;
}

// The profiles Firefox's profiles.ini lists whose folders are there; nothing when it cannot
// be read.
std::vector<ListedProfile> FirefoxListedProfiles(const ProfileBrowser& browser,
                                                 const std::string& folder, SourceReader* reader) {
  const std::string ini = JoinPath(folder, "profiles.ini");
  const FileStamp stamp = StampOf(ini);
  if (!Usable(stamp)) return {};
  auto list = [&] {
    FileBytes file = ReadFileBytes(ini, kMaxProfilesIni);
    return file.error == 0 ? ParseProfilesIni(file.bytes, folder) : std::vector<ListedProfile>{};
  };
  Chosen chosen = ProfileListings::Instance().Get(ini, stamp, false, reader, browser, list);
  // A listed folder is looked for at every call; one that was not there when the profiles
  // were chosen and is there now has them chosen again (it may be the same folder as another).
  std::vector<ListedProfile> profiles;
  for (int round = 0; round < 2; ++round) {
    profiles.clear();
    bool appeared = false;
    for (std::size_t i = 0; i < chosen.profiles.size(); ++i) {
      const FileStamp now = StampOf(chosen.profiles[i].folder);
      if (!now.exists || !now.folder) continue;
      appeared = appeared || !chosen.present[i];
      profiles.push_back(chosen.profiles[i]);
    }
    if (!appeared || round == 1) break;
    chosen = ProfileListings::Instance().Get(ini, stamp, true, reader, browser, list);
  }
  return profiles;
}

}  // namespace

const std::vector<ProfileBrowser>& ProfileBrowsers() {
  static const std::vector<ProfileBrowser> browsers = {
      {"Chrome", BrowserFamily::kChromium, "Google\\Chrome\\User Data", "chrome.exe"},
      {"Edge", BrowserFamily::kChromium, "Microsoft\\Edge\\User Data", "msedge.exe"},
      {"Brave", BrowserFamily::kChromium, "BraveSoftware\\Brave-Browser\\User Data", "brave.exe"},
      {"Firefox", BrowserFamily::kFirefox, "Mozilla\\Firefox", "firefox.exe"},
  };
  return browsers;
}

ProfileRoots ProfileRoots::FromEnvironment() {
  return {EnvironmentText("LOCALAPPDATA"), EnvironmentText("APPDATA")};
}

std::string BrowserFolder(const ProfileBrowser& browser, const ProfileRoots& roots) {
  const std::string& root =
      browser.family == BrowserFamily::kChromium ? roots.localAppData : roots.appData;
  if (root.empty()) return {};
  return JoinPath(root, browser.folder);
}

std::vector<ListedProfile> ParseProfilesIni(const std::string& text, const std::string& base) {
  struct Section {
    std::string name, path, defaultPath;
    bool relative = true;
    bool profile = false;
    bool install = false;
    bool isDefault = false;
  };
  std::vector<Section> sections;
  std::string_view rest(text);
  if (rest.rfind("\xEF\xBB\xBF", 0) == 0) rest.remove_prefix(3);
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    std::string_view line = Trim(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      std::size_t close = line.find(']');
      std::string_view name = line.substr(1, close == std::string_view::npos ? 0 : close - 1);
      sections.push_back({});
      sections.back().profile = name.rfind("Profile", 0) == 0;
      sections.back().install = name.rfind("Install", 0) == 0;
      continue;
    }
    if (sections.empty()) continue;
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view key = Trim(line.substr(0, equals));
    std::string_view value = Trim(line.substr(equals + 1));
    Section& section = sections.back();
    if (key == "Name") section.name = CutUtf8(value, kMaxProfileName);
    if (key == "Path") section.path = value;
    if (key == "IsRelative") section.relative = value != "0";
    if (key == "Default") {
      if (section.install) section.defaultPath = value;
      section.isDefault = value == "1";
    }
  }
  // The folder a section names, in one form; empty when it names none.
  auto folderOf = [&](const std::string& path, bool relative) -> std::string {
    if (path.empty() || Climbs(path)) return {};
    if (path.find('\0') != std::string::npos || path.find(':') == 0) return {};
    if (relative) {
      if (Absolute(path)) return {};
      return NormalPath(JoinPath(base, path));
    }
    if (!Absolute(path)) return {};
    return NormalPath(path);
  };
  // An installation names its default profile by the path its profile's section has:
  // below the folder unless absolute.
  std::unordered_set<std::string> installDefaults;
  for (const Section& section : sections) {
    if (!section.install || section.defaultPath.empty()) continue;
    const std::string folder = folderOf(section.defaultPath, !Absolute(section.defaultPath));
    if (!folder.empty()) installDefaults.insert(PathKey(folder));
  }
  std::vector<ListedProfile> profiles;
  std::unordered_map<std::string, std::size_t> listed;
  for (Section& section : sections) {
    if (!section.profile) continue;
    std::string folder = folderOf(section.path, section.relative);
    if (folder.empty()) continue;
    std::string key = PathKey(folder);
    const bool isDefault = section.isDefault || installDefaults.count(key) > 0;
    auto [at, added] = listed.try_emplace(std::move(key), profiles.size());
    if (!added) {
      // The same folder again: the first section names it, and it is a default if any is.
      profiles[at->second].isDefault = profiles[at->second].isDefault || isDefault;
      continue;
    }
    std::string name =
        section.name.empty() ? std::string(CutUtf8(section.path, kMaxProfileName)) : section.name;
    profiles.push_back({std::move(name), std::move(folder), isDefault});
  }
  return profiles;
}

std::vector<BrowserProfile> ProfilesOf(const ProfileBrowser& browser, const ProfileRoots& roots,
                                       SourceReader* reader) {
  std::vector<BrowserProfile> profiles;
  const std::string folder = BrowserFolder(browser, roots);
  if (folder.empty()) return profiles;
  std::vector<ListedProfile> listed = browser.family == BrowserFamily::kChromium
                                          ? ChromiumProfileFolders(browser, folder, reader)
                                          : FirefoxListedProfiles(browser, folder, reader);
  profiles.reserve(listed.size());
  for (ListedProfile& profile : listed) {
    profiles.push_back({&browser, std::move(profile.name), std::move(profile.folder)});
  }
  return profiles;
}

std::string ProfileItemName(const std::string& profile, const std::string& rest) {
  return KeptText(profile + kProfileSeparator + rest, kMaxProfileItemName);
}

std::string TextFingerprint(const std::string& text) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash));
  return out;
}

std::string KeptText(std::string text, std::size_t cap) {
  if (text.size() <= cap) return text;
  const std::string tail = std::string(kCutMark) + GroupedNumber(text.size()) +
                           std::string(kCutEnd) + TextFingerprint(text) + ")";
  std::string kept(CutUtf8(text, cap > tail.size() ? cap - tail.size() : 0));
  return kept + tail;
}

bool IsCutText(const std::string& text) {
  const std::size_t mark = text.rfind(kCutMark);
  if (mark == std::string::npos) return false;
  const std::size_t end = text.find(kCutEnd, mark);
  return end != std::string::npos && text.size() == end + kCutEnd.size() + 16 + 1 &&
         text.back() == ')';
}

std::size_t ItemBytes(const std::vector<NamedValue>& items) {
  std::size_t bytes = 0;
  for (const NamedValue& item : items) bytes += item.name.size() + item.text.size();
  return bytes;
}

bool SplitProfileItemName(const std::string& name, std::string& profile, std::string& rest) {
  const std::size_t separator = name.find(kProfileSeparator);
  if (separator == std::string::npos) return false;
  profile = name.substr(0, separator);
  rest = name.substr(separator + 1);
  return true;
}

}  // namespace quillfence
