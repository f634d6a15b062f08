// Reading a Chromium profile's preferences: the JSON files "Secure Preferences" and
// "Preferences" in the profile's folder. Both can be large (megabytes) and are written by
// the browser at any moment, so each is read through the engine's reader (again only when
// its stamp changed) and passed over once, streaming, keeping only the values at the paths
// a caller asks for; no tree of the whole file is built.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json_text.h"
#include "engine/place_source.h"

namespace quillfence {

// The values found at paths of a JSON text. A path is its keys joined by '.'; in a
// pattern, "*" stands for any one key or array index. Strings are given as they are,
// numbers as their decimal text, true/false/null as those words; objects and arrays are
// not values (ask for their members with "*"). Keyed by the concrete path.
using JsonPathValues = std::map<std::string, std::string>;

// One streaming pass over text; nullopt when it is not JSON or passes a limit.
std::optional<JsonPathValues> ExtractJsonPaths(std::string_view text,
                                               const std::vector<std::string>& patterns,
                                               const JsonLimits& limits);

// Far above a real profile's files (a few megabytes with many extensions).
inline constexpr std::uint64_t kMaxPreferencesBytes = 16u << 20;
inline constexpr std::size_t kMaxPreferencesDepth = 200;

inline constexpr char kSecurePreferencesFile[] = "Secure Preferences";
inline constexpr char kPreferencesFile[] = "Preferences";

struct ChromiumPreferences {
  // The values at the asked paths; where both files hold a path, Secure Preferences' value,
  // as the browser reads it.
  JsonPathValues values;
  // The stamps of the two files as read (Secure Preferences first).
  std::vector<FileStamp> stamps;
  bool secureExists = false;
  bool preferencesExists = false;
};

// The profile's two files, read through the reader. nullopt when a file that exists cannot
// be read or is not JSON now (being written, truncated, too large, not UTF-8): the caller
// keeps what it knew. Missing files hold nothing.
std::optional<ChromiumPreferences> ReadChromiumPreferences(
    SourceReader& reader, const std::string& profileFolder,
    const std::vector<std::string>& patterns);

}  // namespace quillfence
