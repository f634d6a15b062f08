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
class clsCryptAPI2;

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

// What the record's texts are enciphered with.
struct RecordSeal {
  clsCryptAPI2& cipher;
  const std::string& password;
};

// Writes the whole record through one opening of its key: the saved flag, the entry of
// every row whose state is given (a row without one keeps the entry it has), and whether
// the policies are watched. 0, or the Windows error of the first part not written.
std::int32_t WriteStoredRecord(const std::vector<WatchedPlace>& table,
                               const std::vector<const PlaceState*>& states, bool policiesWatched,
                               const RecordSeal& seal);
// Reads the whole record for a table through one opening of its key.
StoredRecord ReadStoredRecord(const std::vector<WatchedPlace>& table, const RecordSeal& seal);

// Where the record is kept.
RegistryLocation RecordKey();

// Whether the record is there: false only when its key or its saved flag is gone (or the
// flag says nothing was saved), not when the key cannot be read.
bool RecordPresent(SourceReader& reader);

}  // namespace quillfence
