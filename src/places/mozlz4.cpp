/*
 * Reads and writes Firefox's mozLz4 files: an 8-byte magic, the text's size as a little-endian
 * 32-bit number, then one LZ4 block. Decoding checks the magic and the size against limits before
 * allocating; encoding writes the same layout.
 */
#include "places/mozlz4.h"

#include <lz4.h>

#include <cstdint>
#include <limits>

namespace quillfence {
namespace {

constexpr std::string_view kMagic("mozLz40\0", 8);
constexpr std::size_t kHeader = kMagic.size() + 4;

}  // namespace

std::optional<std::string> DecodeMozLz4(std::string_view bytes, std::size_t maxText) {
  if (bytes.size() < kHeader || bytes.substr(0, kMagic.size()) != kMagic) return std::nullopt;
  std::uint32_t size = 0;
  // Little-endian: 10 27 00 00 gives 0x2710, 10000.
  for (int i = 3; i >= 0; --i) {
    size = (size << 8) |
           static_cast<unsigned char>(bytes[kMagic.size() + static_cast<std::size_t>(i)]);
  }
  const std::string_view block = bytes.substr(kHeader);
  // The header's size is checked before the allocation, so a forged size cannot force a huge
  // string; int is LZ4's length type.
  if (size > maxText || size > static_cast<std::uint32_t>(std::numeric_limits<int>::max()) ||
      block.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    return std::nullopt;
  }
  std::string text(size, '\0');
  // The safe decoder never reads past the block nor writes past the size given.
  const int written = LZ4_decompress_safe(block.data(), text.data(), static_cast<int>(block.size()),
                                          static_cast<int>(size));
  // The text must fill exactly the size the header states.
  if (written < 0 || static_cast<std::uint32_t>(written) != size) return std::nullopt;
  return text;
}

std::string EncodeMozLz4(std::string_view text) {
  std::string bytes(kMagic);
  const auto size = static_cast<std::uint32_t>(text.size());
  for (int i = 0; i < 4; ++i) bytes += static_cast<char>((size >> (8 * i)) & 0xFF);
  const int bound = LZ4_compressBound(static_cast<int>(text.size()));
  std::string block(static_cast<std::size_t>(bound), '\0');
  const int length =
      LZ4_compress_default(text.data(), block.data(), static_cast<int>(text.size()), bound);
  // A failed compression leaves a header with no block.
  block.resize(static_cast<std::size_t>(length > 0 ? length : 0));
  return bytes + block;
}

}  // namespace quillfence
