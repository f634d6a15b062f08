// Finds a row of the table of watched places by where it points, for the tests that
// drive one place, and names the registry place behind a row.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "engine/watched_places.h"

namespace quillfence::test {

inline const RegistrySource& RegistryOf(const WatchedPlace& place) {
  return *place.source->registry();
}
inline RegistryRoot RootOf(const WatchedPlace& place) {
  return RegistryOf(place).key().root;
}
inline const std::string& KeyOf(const WatchedPlace& place) {
  return RegistryOf(place).key().path;
}
inline const std::string& ValueOf(const WatchedPlace& place) {
  return RegistryOf(place).value();
}
inline PlaceKind KindOf(const WatchedPlace& place) {
  return RegistryOf(place).kind();
}
inline bool IsList(const WatchedPlace& place) {
  return place.shape() != Shape::kValue;
}

inline std::size_t Row(RegistryRoot root, const std::string& key, const std::string& value) {
  const auto& table = WatchedPlaces();
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (RootOf(table[i]) == root && KeyOf(table[i]) == key && ValueOf(table[i]) == value) return i;
  }
  ADD_FAILURE() << "no row " << key << " " << value;
  return 0;
}

}  // namespace quillfence::test
