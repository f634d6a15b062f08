// The stored baseline record: the accepted state of every watched place, enciphered, in a
// registry key of the guard's own, with the flag that says a baseline was saved. Each row
// of the table of watched places has its entry (see RecordForm); the rows of the browser
// policies follow the flag that says whether they were watched when the record was saved.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/names.h"
#include "engine/place_source.h"
#include "engine/stored_count.h"

namespace quillfence {

struct WatchedPlace;

struct StoredRecord {
  bool saved = false;
  // Whether the record holds the browser policies' entries (a record of an earlier build,
  // or one saved while the policies were not watched, does not).
  bool policiesSaved = false;
  // By row of the table it was read with; an entry that is missing, empty or not readable
  // stays empty.
  std::vector<std::optional<PlaceState>> rows;
  const std::vector<WatchedPlace>* table = nullptr;
};

// Where the record is kept.
RegistryLocation RecordKey();

// Whether the record is there: false only when its key or its saved flag is gone (or the
// flag says nothing was saved), not when the key cannot be read.
bool RecordPresent(SourceReader& reader);

}  // namespace quillfence
