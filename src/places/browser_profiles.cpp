#include "places/browser_profiles.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>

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

// What a browser folder listed when it was last read, with the stamp it was read under: a
// Chromium browser's folder names (the folder's write time moves when an entry comes, goes
// or is renamed), Firefox's profiles.ini. Every check asks each profile row for the
// profiles, several rows per browser; listing the folder and opening profiles.ini each
// time were most of an idle check's cost for the profile rows under Wine. Shared by every
// caller (the change watch's thread too), by path.
class ProfileListings {
 public:
  static ProfileListings& Instance() {
    static ProfileListings listings;
    return listings;
  }
  std::optional<std::vector<ListedProfile>> Find(const std::string& path, const FileStamp& stamp) {
    const std::lock_guard<std::mutex> lock(mutex_);
    auto it = known_.find(path);
    if (it == known_.end() || it->second.stamp != stamp) return std::nullopt;
    return it->second.profiles;
  }
  void Keep(const std::string& path, const FileStamp& stamp, std::vector<ListedProfile> profiles) {
    const std::lock_guard<std::mutex> lock(mutex_);
    known_[path] = {stamp, std::move(profiles)};
  }

 private:
  struct Known {
    FileStamp stamp;
    std::vector<ListedProfile> profiles;
  };
  std::mutex mutex_;
  std::map<std::string, Known> known_;
};

// A stamp that can stand for what was read: of something there, taken without error.
bool Usable(const FileStamp& stamp) {
  return stamp.exists && stamp.error == 0;
}

// The Chromium profile folders in a browser's folder, by name, in name order.
std::vector<ListedProfile> ChromiumProfileFolders(const std::string& folder) {
  const FileStamp stamp = StampOf(folder);
  if (!Usable(stamp) || !stamp.folder) return {};
  ProfileListings& listings = ProfileListings::Instance();
  if (std::optional<std::vector<ListedProfile>> known = listings.Find(folder, stamp)) {
    return std::move(*known);
  }
  // The stamp is taken before the listing: an entry that comes in between moves the write
  // time past the stamp kept, and the next call lists again.
  std::vector<std::string> names = ListFolder(folder, true);
  std::sort(names.begin(), names.end());
  std::vector<ListedProfile> profiles;
  for (std::string& name : names) {
    if (!IsChromiumProfileName(name)) continue;
    std::string path = JoinPath(folder, name);
    profiles.push_back({std::move(name), std::move(path)});
  }
  listings.Keep(folder, stamp, profiles);
  return profiles;
}

// The profiles Firefox's profiles.ini lists; nothing when it cannot be read.
std::vector<ListedProfile> FirefoxListedProfiles(const std::string& folder) {
  const std::string ini = JoinPath(folder, "profiles.ini");
  const FileStamp stamp = StampOf(ini);
  if (!Usable(stamp)) return {};
  ProfileListings& listings = ProfileListings::Instance();
  if (std::optional<std::vector<ListedProfile>> known = listings.Find(ini, stamp)) {
    return std::move(*known);
  }
  FileBytes file = ReadFileBytes(ini, kMaxProfilesIni);
  if (file.error != 0) return {};
  std::vector<ListedProfile> profiles = ParseProfilesIni(file.bytes, folder);
  listings.Keep(ini, stamp, profiles);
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
    std::string name, path;
    bool relative = true;
    bool profile = false;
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
      continue;
    }
    if (sections.empty()) continue;
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view key = Trim(line.substr(0, equals));
    std::string_view value = Trim(line.substr(equals + 1));
    Section& section = sections.back();
    if (key == "Name") section.name = value;
    if (key == "Path") section.path = value;
    if (key == "IsRelative") section.relative = value != "0";
  }
  std::vector<ListedProfile> profiles;
  for (Section& section : sections) {
    if (!section.profile || section.path.empty() || Climbs(section.path)) continue;
    if (section.path.find('\0') != std::string::npos || section.path.find(':') == 0) continue;
    std::string folder;
    if (section.relative) {
      if (Absolute(section.path)) continue;
      folder = JoinPath(base, section.path);
    } else {
      if (!Absolute(section.path)) continue;
      folder = section.path;
    }
    std::replace(folder.begin(), folder.end(), '/', '\\');
    if (std::any_of(profiles.begin(), profiles.end(),
                    [&](const ListedProfile& known) { return known.folder == folder; })) {
      continue;
    }
    profiles.push_back({section.name.empty() ? section.path : section.name, std::move(folder)});
  }
  return profiles;
}

std::vector<BrowserProfile> ProfilesOf(const ProfileBrowser& browser, const ProfileRoots& roots) {
  std::vector<BrowserProfile> profiles;
  const std::string folder = BrowserFolder(browser, roots);
  if (folder.empty()) return profiles;
  if (browser.family == BrowserFamily::kChromium) {
    for (ListedProfile& listed : ChromiumProfileFolders(folder)) {
      profiles.push_back({&browser, std::move(listed.name), std::move(listed.folder)});
    }
    return profiles;
  }
  for (ListedProfile& listed : FirefoxListedProfiles(folder)) {
    FileStamp stamp = StampOf(listed.folder);
    if (!stamp.exists || !stamp.folder) continue;
    profiles.push_back({&browser, std::move(listed.name), std::move(listed.folder)});
  }
  return profiles;
}

std::string ProfileItemName(const std::string& profile, const std::string& rest) {
  return profile + kProfileSeparator + rest;
}

bool SplitProfileItemName(const std::string& name, std::string& profile, std::string& rest) {
  const std::size_t separator = name.find(kProfileSeparator);
  if (separator == std::string::npos) return false;
  profile = name.substr(0, separator);
  rest = name.substr(separator + 1);
  return true;
}

}  // namespace quillfence
