// Firefox's compressed files (search.json.mozlz4): the mozLz4 header and an LZ4 block.
//
// A byte mutator rarely makes an LZ4 block that decodes to a size near a cap, so inputs
// starting with 'S' go through a small front end: a signed step and a signed lie, then
// text bytes; the text is repeated to the small cap plus the step, encoded, and the
// header's size moved by the lie. Every other input is taken as a file.
#include <cstring>

#include "fuzz_check.h"
#include "places/mozlz4.h"

using namespace quillfence;

namespace {

constexpr std::size_t kSmallCap = 1024;

std::string Built(std::string_view input) {
  const int step = static_cast<signed char>(input.size() > 1 ? input[1] : 0);
  const int lie = static_cast<signed char>(input.size() > 2 ? input[2] : 0);
  const std::string_view pattern = input.size() > 3 ? input.substr(3) : std::string_view("a");
  std::string text;
  const std::size_t length = static_cast<std::size_t>(static_cast<int>(kSmallCap) + step);
  while (text.size() < length) text += pattern;
  text.resize(length);
  std::string file = EncodeMozLz4(text);
  std::uint32_t size = 0;
  std::memcpy(&size, file.data() + 8, 4);
  size += static_cast<std::uint32_t>(lie);
  std::memcpy(file.data() + 8, &size, 4);
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::Bytes(data, size);
  const std::string built = !input.empty() && input[0] == 'S' ? Built(input) : std::string();
  const std::string_view bytes = built.empty() ? input : std::string_view(built);
  // The guard's cap, and a small one that inputs of a few kilobytes can pass.
  for (const std::size_t cap : {kMaxMozLz4Text, kSmallCap}) {
    const std::optional<std::string> text = DecodeMozLz4(bytes, cap);
    if (!text) continue;
    QF_REQUIRE(text->size() <= cap);
    // A text decoded is what its header says, and encodes to a file that decodes to it.
    const std::optional<std::string> again = DecodeMozLz4(EncodeMozLz4(*text), cap);
    QF_REQUIRE(again && *again == *text);
  }
  return 0;
}
