// The browsers' shortcuts: the rows this kind of place adds to the table.
#include "engine/watched_places.h"

namespace quillfence {

void AddShortcutRows(std::vector<WatchedPlace>&) {}

}  // namespace quillfence
