// Where the running program lives.
#pragma once

#include <string>

namespace quillfence {

// The full path of the running executable (UTF-8); empty when Windows cannot give it.
std::string ExePath();

// The folder of the running executable, without a trailing backslash.
std::string ExeFolder();

}  // namespace quillfence
