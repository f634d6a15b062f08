// Proxy, PAC, root certificates and hosts: the rows this kind of place adds to the table.
#include "engine/watched_places.h"

namespace quillfence {

void AddNetworkRows(std::vector<WatchedPlace>&) {}

}  // namespace quillfence
