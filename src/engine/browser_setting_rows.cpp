// The browsers' own settings inside their profiles: the rows this kind of place adds to the table.
#include "engine/watched_places.h"

namespace quillfence {

void AddBrowserSettingRows(std::vector<WatchedPlace>&) {}

}  // namespace quillfence
