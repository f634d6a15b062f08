// Firefox's compressed files (search.json.mozlz4): the mozLz4 header and an LZ4 block.
#include "fuzz_check.h"
#include "places/mozlz4.h"

using namespace quillfence;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::Bytes(data, size);
  // The guard's cap, and a small one that inputs of a few kilobytes can pass.
  for (const std::size_t cap : {kMaxMozLz4Text, std::size_t{1024}}) {
    const std::optional<std::string> text = DecodeMozLz4(bytes, cap);
    if (!text) continue;
    QF_REQUIRE(text->size() <= cap);
    // A text decoded is what its header says, and encodes to a file that decodes to it.
    const std::optional<std::string> again = DecodeMozLz4(EncodeMozLz4(*text), cap);
    QF_REQUIRE(again && *again == *text);
  }
  return 0;
}
