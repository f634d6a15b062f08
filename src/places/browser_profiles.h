// The browsers' profiles on this machine, for the places that live inside them: each
// Chromium browser's "User Data" folder under the user's local application data, and the
// profiles Firefox lists in its profiles.ini under the user's roaming application data.
// Looked at afresh at every call, so that a browser or profile that appears is found at the
// next check: the browser's folder and profiles.ini by their stamps, listed or read again
// only when those changed. Only the file system is used: safe on the change watch's thread.
//
// Another program of the user's can list thousands of profiles, or one folder under
// thousands of spellings. Each folder is read once, however it is spelled, and at most
// kMaxBrowserProfiles of a browser are read: the default first, then the most recently
// written; the rest are named in the log once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "engine/place_source.h"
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

// The most profiles of one browser that are read. A real machine has a few; each one read
// costs every check a look at its files, and keeps what was read of them.
inline constexpr std::size_t kMaxBrowserProfiles = 64;

// The profiles of one browser that exist now, each folder once, at most
// kMaxBrowserProfiles of them, in the order of the browser's own list. With a reader, a
// list longer than that is said once through it (SourceReader::Say): how many profiles
// there are and the first few of those not read.
std::vector<BrowserProfile> ProfilesOf(const ProfileBrowser& browser, const ProfileRoots& roots,
                                       SourceReader* reader = nullptr);

// Drops what a source kept by profile folder for the folders no longer among the
// profiles read (gone, or past the bound).
template <typename ByFolder>
void ForgetOtherProfiles(ByFolder& kept, const std::vector<BrowserProfile>& profiles) {
  std::erase_if(kept, [&](const auto& entry) {
    return std::none_of(profiles.begin(), profiles.end(), [&](const BrowserProfile& profile) {
      return profile.folder == entry.first;
    });
  });
}

// The profile folders listed in a profiles.ini text, given the folder that holds it:
// relative paths are taken below it, absolute ones as they are. Paths that climb out of
// the folder with "..", and names of devices, are not profiles. A folder is listed once
// however it is spelled ('/' or '\\', repeated separators, "." parts, a separator at the
// end, ASCII letter case); a name is cut to kMaxProfileName bytes.
struct ListedProfile {
  std::string name;
  std::string folder;
  // The profile an installation of the browser starts with: named by an [Install...]
  // section's Default, or marked Default=1.
  bool isDefault = false;
};
inline constexpr std::size_t kMaxProfileName = 255;
std::vector<ListedProfile> ParseProfilesIni(const std::string& text, const std::string& base);

// The items of the places inside profiles are named "<profile>\x1f<rest>" (a setting's path,
// an extension's identifier, a file and a preference as "<file>\x1f<preference>"): joined
// and split here alone. A name longer than kMaxProfileItemName is kept cut (KeptText).
inline constexpr char kProfileSeparator = '\x1f';
std::string ProfileItemName(const std::string& profile, const std::string& rest);

// What the guard keeps of a profile's places is bounded, whatever the files hold: an item's
// text at most kMaxProfileItemText bytes, its name kMaxProfileItemName, and the items of
// one profile in one row kMaxProfileBytes (names and texts; only a row with items without
// number, the extensions, can reach it, and a profile past it cannot be read).
inline constexpr std::size_t kMaxProfileItemText = 2048;
inline constexpr std::size_t kMaxProfileItemName = 512;
inline constexpr std::size_t kMaxProfileBytes = 32 * 1024;

// A text as kept: one longer than `cap` bytes is its first part (whole UTF-8 characters),
// then " ... (<bytes> bytes, fingerprint <hex>)" within the cap, so that any change of the
// whole text still changes what is kept.
std::string KeptText(std::string text, std::size_t cap = kMaxProfileItemText);
// Whether a text is one KeptText cut: it cannot be written back.
bool IsCutText(const std::string& text);
// The bytes of the items' names and texts.
std::size_t ItemBytes(const std::vector<NamedValue>& items);
// A short stable name for a text (FNV-1a, 64 bits, in hex).
std::string TextFingerprint(const std::string& text);
// False, and nothing set, for a name without the separator.
bool SplitProfileItemName(const std::string& name, std::string& profile, std::string& rest);

}  // namespace quillfence
