// The guard's file of kept shortcut readings (sealed; decoded once the seal holds).
#include "fuzz_check.h"
#include "places/shortcut_source.h"

using namespace quillfence;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(fuzz::Bytes(data, size));
  const std::optional<ShortcutSource::KnownLinks> links = DecodeKnownLinks(bytes);
  if (!links) return 0;
  // What is read encodes to a file that reads as the same links.
  const std::string again = EncodeKnownLinks(*links);
  const std::optional<ShortcutSource::KnownLinks> reread = DecodeKnownLinks(again);
  QF_REQUIRE(reread && *reread == *links);
  QF_REQUIRE(again.size() <= bytes.size() + 64 * links->size() + 64);
  return 0;
}
