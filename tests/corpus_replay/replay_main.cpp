// Runs every input of the fuzz corpus (tests/fuzz/corpus/<target>/*) through its target
// once: a broken check ends the program (abort), any other failure says which input. It
// passes when every target has inputs and all of them were read.
//   corpus_replay CORPUS_FOLDER
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "replay_targets.h"

namespace fs = std::filesystem;
using quillfence::test::ReplayTarget;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: corpus_replay CORPUS_FOLDER\n");
    return 2;
  }
  const fs::path root = argv[1];
  std::size_t total = 0;
  for (const ReplayTarget& target : quillfence::test::ReplayTargets()) {
    std::error_code error;
    std::vector<fs::path> inputs;
    for (const fs::directory_entry& entry : fs::directory_iterator(root / target.name, error)) {
      if (entry.is_regular_file()) inputs.push_back(entry.path());
    }
    if (error || inputs.empty()) {
      std::fprintf(stderr, "%s: no inputs in %s\n", target.name,
                   (root / target.name).string().c_str());
      return 1;
    }
    std::sort(inputs.begin(), inputs.end());
    for (const fs::path& input : inputs) {
      std::ifstream file(input, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
      if (!file.good() && !file.eof()) {
        std::fprintf(stderr, "%s: cannot read %s\n", target.name, input.string().c_str());
        return 1;
      }
      std::fprintf(stderr, "%s: %s\n", target.name, input.filename().string().c_str());
      target.run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    std::printf("%-20s %zu inputs\n", target.name, inputs.size());
    total += inputs.size();
  }
  std::printf("all %zu inputs read\n", total);
  return 0;
}
