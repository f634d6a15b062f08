// The ExtensionSettings policy (a JSON text in one registry value) and the force-list's
// "id;update URL" items.
#include "fuzz_check.h"
#include "places/extensions.h"

using namespace quillfence;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::Bytes(data, size);
  if (const std::optional<std::vector<ForcedExtension>> forced = ForceInstalledExtensions(text)) {
    QF_REQUIRE(text.size() <= kMaxExtensionSettingsBytes);
    QF_REQUIRE(forced->size() <= kMaxForcedExtensions);
    std::size_t bytes = 0;
    for (const ForcedExtension& extension : *forced) {
      QF_REQUIRE(!extension.id.empty());
      bytes += extension.id.size() + extension.updateUrl.size();
    }
    QF_REQUIRE(bytes <= kMaxForcedExtensionBytes + text.size());
    // Every identifier is new against nothing, and none against itself.
    QF_REQUIRE(AddedExtensions(*forced, *forced).empty());
  }
  const ForcedExtension item = ParseForcelistItem(text);
  QF_REQUIRE(item.id.size() + item.updateUrl.size() <= text.size());
  if (IsExtensionId(item.id)) QF_REQUIRE(item.id.find(';') == std::string::npos);
  return 0;
}
