// Which view of the registry a key is reached through. On 64-bit Windows the machine's
// SOFTWARE key has two views: 64-bit programs register in one, 32-bit programs in the
// other, and each view looks like the whole key to its programs. kDefault is whatever
// view this build sees on its own; the two others name a view whatever this build is.
#pragma once

namespace quillfence {

enum class RegistryView { kDefault, k64Bit, k32Bit };

}  // namespace quillfence
