#include "places/chromium_preferences.h"

#include <utility>

namespace quillfence {

std::vector<FileStamp> ChromiumPreferencesStamps(SourceReader& reader,
                                                 const std::string& profileFolder) {
  return {reader.Stamp(JoinPath(profileFolder, kSecurePreferencesFile)),
          reader.Stamp(JoinPath(profileFolder, kPreferencesFile))};
}

std::optional<ChromiumPreferences> ReadChromiumPreferences(
    SourceReader& reader, const std::string& profileFolder,
    const std::vector<std::string>& patterns) {
  ChromiumPreferences preferences;
  // Secure Preferences first: its values win, so Preferences only adds paths it lacks.
  for (const char* name : {kSecurePreferencesFile, kPreferencesFile}) {
    const FileBytes& file = reader.File(JoinPath(profileFolder, name), kProfileFileLimits.maxBytes);
    preferences.stamps.push_back(file.stamp);
    // A file that is there again by the time its stamp was taken is no missing file.
    if (file.error == kFileMissing && !file.stamp.exists) continue;
    if (file.error != 0) return std::nullopt;
    (name == kPreferencesFile ? preferences.preferencesExists : preferences.secureExists) = true;
    std::optional<JsonValues> values = ValuesAtPaths(file.bytes, patterns, kProfileFileLimits);
    if (!values) return std::nullopt;
    preferences.values.merge(*values);
  }
  return preferences;
}

}  // namespace quillfence
