// The 16-bit booleans of stored properties and answer flags: True is -1, False is 0.
#pragma once

#include <cstdint>

namespace quillfence {

inline constexpr std::int16_t kTrue = -1;
inline constexpr std::int16_t kFalse = 0;

}  // namespace quillfence
