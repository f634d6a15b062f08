// The name of the program's own CryptoAPI key container. Fixed for good: it is opened
// again at every start.
#pragma once

namespace quillfence {
inline constexpr char kKeyContainerName[] = "Qf7Kc29Lm4Xz";
}  // namespace quillfence
