// Where the running program lives.
#pragma once

#include <string>

namespace quillfence {

// The folder of the running executable, without a trailing backslash.
std::string ExeFolder();

}  // namespace quillfence
