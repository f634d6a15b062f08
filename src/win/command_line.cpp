#include "win/command_line.h"

#include <algorithm>
#include <cctype>

namespace quillfence {

CommandLine SplitCommandLine(const std::string& command) {
  CommandLine line;
  std::size_t at = 0;
  while (at < command.size() && command[at] == ' ') ++at;
  if (at < command.size() && command[at] == '"') {
    const std::size_t end = command.find('"', at + 1);
    line.program = command.substr(at + 1, end == std::string::npos ? end : end - at - 1);
    at = end == std::string::npos ? command.size() : end + 1;
  } else {
    // Unquoted: CreateProcess tries the words up to each space in turn; a path that names
    // a program ends at ".exe".
    const std::string lower = [&] {
      std::string text = command;
      for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return text;
    }();
    std::size_t end = std::string::npos;
    for (std::size_t exe = lower.find(".exe", at); exe != std::string::npos;
         exe = lower.find(".exe", exe + 1)) {
      if (exe + 4 == lower.size() || lower[exe + 4] == ' ') {
        end = exe + 4;
        break;
      }
    }
    if (end == std::string::npos) end = std::min(command.find(' ', at), command.size());
    line.program = command.substr(at, end - at);
    at = end;
  }
  // The arguments as the C runtime splits them: spaces apart, quotes group and go.
  std::string word;
  bool inWord = false, quoted = false;
  for (; at < command.size(); ++at) {
    const char c = command[at];
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (c == ' ' && !quoted) {
      if (inWord) line.arguments.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) line.arguments.push_back(std::move(word));
  return line;
}

}  // namespace quillfence
