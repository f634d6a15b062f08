// A command line split as CreateProcess and the C runtime read it.
#pragma once

#include <string>
#include <vector>

namespace quillfence {

// The program (quoted, or unquoted up to the first ".exe" that ends a word, else up to the
// first space) and the arguments, each without its quotes.
struct CommandLine {
  std::string program;
  std::vector<std::string> arguments;
};
CommandLine SplitCommandLine(const std::string& command);

}  // namespace quillfence
