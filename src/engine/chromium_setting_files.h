// A Chromium profile's settings files, read for the places that live inside them: the
// values at a few JSON paths of the profile's "Secure Preferences" and "Preferences".
// On machines no organisation manages, the browser keeps its signed values in "Secure
// Preferences" and the rest in "Preferences"; a value is taken from "Secure Preferences"
// where that file holds its path, else from "Preferences". The signatures themselves are
// the browser's business and are neither computed nor checked here.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/file_snapshot.h"

namespace quillfence {

class SourceReader;

// A profile's settings files are a few hundred kilobytes; a file past this is not read.
inline constexpr std::uint64_t kMaxSettingFileBytes = 16u << 20;
// The browser's own reader refuses deeper nesting than this.
inline constexpr std::size_t kMaxSettingFileDepth = 200;

enum class SettingKind { kNull, kBoolean, kNumber, kString, kArray, kObject };

// The value at a path: a string as it is (unescaped), anything else as compact JSON.
struct SettingValue {
  SettingKind kind = SettingKind::kNull;
  std::string text;
  bool operator==(const SettingValue&) const = default;
};

// A path is the object keys from the top, separated by dots ("session.startup_urls").
using SettingValues = std::map<std::string, SettingValue>;

// The values at the given paths, in one streaming pass over the text; a path that is not
// there is left out. Nothing when the text is not JSON, is truncated, or passes the size
// or nesting limits.
std::optional<SettingValues> ValuesAtPaths(std::string_view text,
                                           const std::vector<std::string>& paths);

struct ChromiumSettingFiles {
  SettingValues values;
  // The paths whose value came from "Secure Preferences".
  std::vector<std::string> secure;
  // The stamps of the two files as read ("Secure Preferences" first).
  std::vector<FileStamp> stamps;
};

// The two files of a profile folder.
std::string SecurePreferencesPath(const std::string& profileFolder);
std::string PreferencesPath(const std::string& profileFolder);

// The values at the paths in a profile, each from "Secure Preferences" where it holds
// the path, else from "Preferences". A missing file holds nothing. Nothing when a file
// that is there cannot be read or parsed now (the caller keeps what it had).
std::optional<ChromiumSettingFiles> ReadChromiumSettingFiles(SourceReader& reader,
                                                             const std::string& profileFolder,
                                                             const std::vector<std::string>& paths);

}  // namespace quillfence
