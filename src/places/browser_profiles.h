// The browsers' profiles on this machine, for the places that live inside them: each
// Chromium browser's "User Data" folder under the user's local application data, and the
// profiles Firefox lists in its profiles.ini under the user's roaming application data.
// Looked at afresh at every call, so that a browser or profile that appears is found at the
// next check: the browser's folder and profiles.ini by their stamps, listed or read again
// only when those changed. Only the file system is used: safe on the change watch's thread.
#pragma once

#include <string>
#include <vector>

#include "settings/file_snapshot.h"

namespace quillfence {

enum class BrowserFamily { kChromium, kFirefox };

struct ProfileBrowser {
  const char* name;  // "Chrome", "Edge", "Brave", "Firefox"
  BrowserFamily family;
  const char* folder;     // below the application data folder
  const char* processes;  // the browser's image name, as the task list shows it
};

// Chrome, Edge and Brave below local application data; Firefox below roaming.
const std::vector<ProfileBrowser>& ProfileBrowsers();

struct BrowserProfile {
  const ProfileBrowser* browser = nullptr;
  std::string name;    // the folder name ("Default", "Profile 1") or Firefox's profile name
  std::string folder;  // full path
};

// Where the profiles are looked for: the user's application data folders, from the
// environment unless a caller (a test) sets them.
struct ProfileRoots {
  std::string localAppData;
  std::string appData;
  static ProfileRoots FromEnvironment();
};

// The "User Data" folder of a Chromium browser, or Firefox's folder that holds
// profiles.ini.
std::string BrowserFolder(const ProfileBrowser& browser, const ProfileRoots& roots);

// The profiles of one browser that exist now, in a stable order.
std::vector<BrowserProfile> ProfilesOf(const ProfileBrowser& browser, const ProfileRoots& roots);

// The profile folders listed in a profiles.ini text, given the folder that holds it:
// relative paths are taken below it, absolute ones as they are. Paths that climb out of
// the folder with "..", and names of devices, are not profiles.
struct ListedProfile {
  std::string name;
  std::string folder;
};
std::vector<ListedProfile> ParseProfilesIni(const std::string& text, const std::string& base);

// The items of the places inside profiles are named "<profile>\x1f<rest>" (a setting's path,
// an extension's identifier, a file and a preference as "<file>\x1f<preference>"): joined
// and split here alone.
inline constexpr char kProfileSeparator = '\x1f';
std::string ProfileItemName(const std::string& profile, const std::string& rest);
// False, and nothing set, for a name without the separator.
bool SplitProfileItemName(const std::string& name, std::string& profile, std::string& rest);

}  // namespace quillfence
