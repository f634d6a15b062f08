// Small text helpers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillfence {

// Upper-cases the ASCII letters only, like a comparison of option names needs.
std::string ToUpperAscii(std::string_view text);

// Removes blanks (spaces) at both ends.
std::string TrimBlanks(std::string_view text);

// Parses a whole decimal number in the 32-bit range, optionally signed, with blanks
// around it allowed; nothing else is accepted.
std::optional<std::int32_t> ParseInt32(std::string_view text);

}  // namespace quillfence
