// A Chromium profile's settings files: "Secure Preferences" and "Preferences" in the
// profile's folder, read through the engine's reader (again only when a stamp changed) for
// the values at a few paths. On machines no organisation manages, the browser keeps its
// signed values in "Secure Preferences" and the rest in "Preferences"; a value is taken
// from "Secure Preferences" where that file holds its path, as the browser reads it. The
// signatures themselves are the browser's business and are neither computed nor checked
// here.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "places/json_paths.h"
#include "engine/place_source.h"

namespace quillfence {

inline constexpr char kSecurePreferencesFile[] = "Secure Preferences";
inline constexpr char kPreferencesFile[] = "Preferences";

struct ChromiumPreferences {
  // The values at the asked paths; where both files hold a path, Secure Preferences'.
  JsonValues values;
  // The stamps of the two files as read (Secure Preferences first).
  std::vector<FileStamp> stamps;
  bool secureExists = false;
  bool preferencesExists = false;
};

// The stamps of the profile's two files as they are now, in the order of
// ChromiumPreferences::stamps, for a check that reads nothing while they stand.
std::vector<FileStamp> ChromiumPreferencesStamps(SourceReader& reader,
                                                 const std::string& profileFolder);

// The profile's two files, with the values at the paths the patterns name (see
// ValuesAtPaths). nullopt when a file that exists cannot be read or is not JSON now (being
// written, truncated, too large or deep, not UTF-8): the caller keeps what it knew. A
// missing file holds nothing.
std::optional<ChromiumPreferences> ReadChromiumPreferences(
    SourceReader& reader, const std::string& profileFolder,
    const std::vector<std::string>& patterns);

}  // namespace quillfence
