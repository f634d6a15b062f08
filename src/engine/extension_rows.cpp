// Extensions, whichever door they come in by: the rows this kind of place adds to the table.
#include "engine/watched_places.h"

namespace quillfence {

void AddExtensionRows(std::vector<WatchedPlace>&) {}

}  // namespace quillfence
