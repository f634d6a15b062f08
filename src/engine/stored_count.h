// Counts read from the database files and from the stored record.
#pragma once

#include <cstdint>
#include <string>

namespace quillfence {

// A count is trusted only within a bound; a count that is not a decimal number, is
// negative or lies above it means no entries. Databases may be large; the accepted BHO
// list of one machine is short, and every NO rewrites all of it.
inline constexpr std::int32_t kMaxStoredEntries = 100000;
inline constexpr std::int32_t kMaxStoredBhos = 10000;
std::int32_t ParseStoredCount(const std::string& text, std::int32_t bound = kMaxStoredEntries);

}  // namespace quillfence
