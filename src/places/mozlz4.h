// Firefox's compressed JSON files (".mozlz4"): the bytes "mozLz40\0", the size of the
// text as 32 bits little-endian, then one LZ4 block of it. Decoded by the reference LZ4
// library, with the text's size capped, so that a lying size or a block that overruns
// gives nothing rather than a large or broken text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillfence {

// The largest text decoded. Firefox's own search.json is about half a kilobyte in a fresh
// profile (measured: ESR 153), and an engine the user adds brings its icon as a data URL of
// at most 20,000 bytes (27 KB in base64): 4 MiB holds well over a hundred such engines.
// A block of 66 KB that decodes to 16 MiB is refused before anything is decoded.
inline constexpr std::size_t kMaxMozLz4Text = 4u << 20;
// The largest file that can hold such a text: the header and LZ4's bound for a block.
inline constexpr std::size_t kMaxMozLz4File = 12 + kMaxMozLz4Text + kMaxMozLz4Text / 255 + 16;

// The text, or nothing when the header is not the one, the size passes maxText, or the
// block does not decode to exactly that size.
std::optional<std::string> DecodeMozLz4(std::string_view bytes,
                                        std::size_t maxText = kMaxMozLz4Text);

// The file for a text (what Firefox writes); for tests and tools.
std::string EncodeMozLz4(std::string_view text);

}  // namespace quillfence
