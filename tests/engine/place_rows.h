// Finds a row of the table of watched places by where it points, for the tests that
// drive one place.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "engine/watched_places.h"

namespace quillfence::test {

inline std::size_t Row(Hive hive, const std::string& key, const std::string& value) {
  const auto& table = WatchedPlaces();
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].hive == hive && table[i].key == key && table[i].value == value) return i;
  }
  ADD_FAILURE() << "no row " << key << " " << value;
  return 0;
}

}  // namespace quillfence::test
