// The rows of the Extensions group, built for given profile folders and a given way of
// starting a browser, so that a test can point them at a sandbox and record the start
// instead of making it. The table itself takes the user's folders and the real start.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/browser_profiles.h"
#include "engine/watched_places.h"

namespace quillfence {

// Starts a program with arguments; 0 or the Windows error code.
using ProgramStarter =
    std::function<std::uint32_t(const std::string& program, const std::string& arguments)>;

struct ExtensionRowOptions {
  ProfileRoots roots;
  ProgramStarter start;
};

std::vector<WatchedPlace> ExtensionRows(const ExtensionRowOptions& options);

// Logged once per start when the record has no entry for one of these rows.
inline constexpr char kLogExtensionsBaseline[] =
    " - Extensions not in the stored record - present state taken as baseline";

}  // namespace quillfence
