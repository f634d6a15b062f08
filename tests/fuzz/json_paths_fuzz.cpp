// The values at paths inside a profile's JSON files: Preferences and Secure Preferences
// (home page, start-up pages, search engine, extensions), Local State, manifests.
#include <vector>

#include "fuzz_check.h"
#include "places/json_paths.h"

using namespace quillfence;

namespace {

const std::vector<std::string> kPatterns = {
    "homepage",
    "homepage_is_newtabpage",
    "session.restore_on_startup",
    "session.startup_urls",
    "default_search_provider_data.template_url_data.url",
    "default_search_provider_data.template_url_data.keyword",
    "extensions.settings.*.location",
    "extensions.settings.*.path",
    "extensions.settings.*.state",
    "extensions.settings.*.from_webstore",
    "protection.macs.*",
    "profile.info_cache.*.name",
    "chrome_settings_overrides.startup_pages.*",
    "chrome_url_overrides.newtab",
};
constexpr JsonLimits kLimits{1u << 16, 16, 64, 256};

// Whether a path kept can come from a pattern: it starts with the pattern's part before
// its first "*" (a key may hold dots itself, so what follows is not split).
bool Matches(const std::string& path, const std::string& pattern) {
  const std::string literal = pattern.substr(0, pattern.find('*'));
  return path.compare(0, literal.size(), literal) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::Bytes(data, size);
  const std::optional<JsonValues> values = ValuesAtPaths(text, kPatterns, kLimits);
  if (!values) return 0;
  QF_REQUIRE(text.size() <= kLimits.maxBytes);
  QF_REQUIRE(values->size() <= kLimits.maxValues);
  std::size_t bytes = 0;
  for (const auto& [path, value] : *values) {
    bytes += path.size() + value.text.size();
    bool wanted = false;
    for (const std::string& pattern : kPatterns) wanted = wanted || Matches(path, pattern);
    QF_REQUIRE(wanted);
  }
  // What is kept comes from the text: never more than a small multiple of it.
  QF_REQUIRE(bytes <= 8 * text.size() + 1024);
  return 0;
}
