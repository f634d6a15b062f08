// The fuzz targets compiled into the Windows build, by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillfence::test {

struct ReplayTarget {
  const char* name;
  int (*run)(const std::uint8_t* data, std::size_t size);
};

const std::vector<ReplayTarget>& ReplayTargets();

}  // namespace quillfence::test
