// Extensions that browser policies force into a browser: the items of a force-install list
// ("<id>;<update URL>") and the force-installed entries of an ExtensionSettings JSON text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillfence {

struct ForcedExtension {
  // Edge and Chrome name an extension by 32 letters from a to p; Firefox by any text.
  std::string id;
  // Where the browser fetches it from; empty when the policy names no place.
  std::string updateUrl;

  bool operator==(const ForcedExtension&) const = default;
};

// Whether text is an Edge or Chrome extension identifier: exactly 32 letters a to p.
bool IsExtensionId(std::string_view text);

// One item of a force-install list: the identifier before the first ';', the update URL
// after it (blanks around either removed). An item without ';' is a bare identifier.
ForcedExtension ParseForcelistItem(std::string_view item);

// Bounds on reading an ExtensionSettings text, far above what a real one holds: past any of
// them the text reads as not JSON, and a change to it is shown as the text itself. The
// depth counts the nested objects and arrays, the root object included; the bytes of the
// result are those of its identifiers and URLs, a URL counting once for each identifier
// of its key.
inline constexpr std::size_t kMaxExtensionSettingsBytes = std::size_t{1} << 20;
inline constexpr std::size_t kMaxExtensionSettingsDepth = 64;
inline constexpr std::size_t kMaxForcedExtensions = 1000;
inline constexpr std::size_t kMaxForcedExtensionBytes = std::size_t{1} << 20;

// The entries of an ExtensionSettings text that the browser installs without asking
// ("installation_mode" "force_installed" or "normal_installed"), in the order of the
// text; a key that lists several identifiers separated by commas gives one entry each,
// and a key given twice counts as its last occurrence, as the browsers read it. The URL is
// the entry's "update_url", or Firefox's "install_url". Comments and a comma before a
// closing bracket are read as the browsers read them. nullopt when the text is not a JSON
// object or passes one of the bounds above. The cost is in proportion to the text.
std::optional<std::vector<ForcedExtension>> ForceInstalledExtensions(std::string_view json);

// The entries of after whose identifier is not among those of before, in after's order.
std::vector<ForcedExtension> AddedExtensions(const std::vector<ForcedExtension>& before,
                                             const std::vector<ForcedExtension>& after);

}  // namespace quillfence
