/*
 * Reads a stored count, giving zero for text that is not a number or lies outside zero to bound.
 */
#include "engine/stored_count.h"

#include <optional>

#include "win/strings.h"

namespace quillfence {

std::int32_t ParseStoredCount(const std::string& text, std::int32_t bound) {
  std::optional<std::int32_t> count = ParseInt32(text);
  if (!count || *count < 0 || *count > bound) return 0;
  return *count;
}

}  // namespace quillfence
