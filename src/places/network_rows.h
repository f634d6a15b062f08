// The network rows, built for the system's own places or for a test's sandbox folders.
#pragma once

#include <string>
#include <vector>

#include "engine/watched_place.h"

namespace quillfence {

struct NetworkPaths {
  std::string hosts;  // the hosts file
  static NetworkPaths FromEnvironment();
};

// The proxy and PAC settings of the current user or of the machine.
WatchedPlace ProxyRow(RegistryRoot root);

// The hosts file's row.
WatchedPlace HostsRow(const NetworkPaths& paths);

// The current user's root certificates.
WatchedPlace CertificateRow();

// The network rows for the given places.
void AddNetworkRows(std::vector<WatchedPlace>& table, const NetworkPaths& paths);

}  // namespace quillfence
