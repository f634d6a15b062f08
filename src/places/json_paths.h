// The values at a few paths of a JSON text that comes from outside: a browser's profile
// files, extension manifests, Firefox's extensions.json and search.json. These can be large
// (megabytes) and are written by their owner at any moment, so a text is passed over once,
// streaming, keeping only the values at the paths asked for; no tree of the whole text is
// built.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "places/json_text.h"

namespace quillfence {

// The caps of the texts read here. A profile's files are a few megabytes with many
// extensions, and the browser's own reader refuses nesting deeper than 200; a manifest
// and its messages are kilobytes. What a read keeps is bounded too: the containers on the
// way to the paths asked for (a profile's top level, its extensions, Firefox's engines or
// add-ons) hold tens to a few hundred entries, and the values asked for are a few per
// entry.
inline constexpr JsonLimits kProfileFileLimits{16u << 20, 200, 10000, 50000};
inline constexpr JsonLimits kManifestLimits{1u << 20, 64, 10000, 50000};

enum class JsonKind { kNull, kBoolean, kNumber, kString, kArray, kObject };

// The value at a path: a string as it is (unescaped), a number as its decimal text,
// true/false/null as those words, an object or array as compact JSON.
struct JsonValue {
  JsonKind kind = JsonKind::kNull;
  std::string text;
  bool operator==(const JsonValue&) const = default;
};

// Keyed by the concrete path: its keys (array indexes in decimal) joined by '.'.
using JsonValues = std::map<std::string, JsonValue>;

// The values at the paths the patterns name, in one streaming pass; a path that is not
// there is left out. A pattern is keys joined by '.' ("session.startup_urls"); a part
// "*" stands for any one key or array index ("extensions.settings.*.path"). Nothing when
// the text is not JSON, is truncated, or passes a limit.
std::optional<JsonValues> ValuesAtPaths(std::string_view text,
                                        const std::vector<std::string>& patterns,
                                        const JsonLimits& limits);

}  // namespace quillfence
