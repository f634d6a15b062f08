// A file of the guard's own that it trusts when it reads it back carries a seal: an
// HMAC-SHA-256 of its bytes under the key the guard's record is enciphered with, after the
// bytes. A file another program wrote or changed does not carry it, and is not used.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace quillfence {

inline constexpr std::size_t kSealBytes = 32;

// The bytes with their seal after them.
std::string SealBytes(const std::string& key, std::string bytes);
// The bytes a sealed file holds, or nothing when its seal does not match them (or the
// seal cannot be made here).
std::optional<std::string> UnsealBytes(const std::string& key, const std::string& sealed);

}  // namespace quillfence
