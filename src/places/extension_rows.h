// The rows of the Extensions group, built for given profile folders, so that a test can
// point them at a sandbox (and record a browser's start with SetBrowserStartHook instead of
// making it). The table itself takes the user's folders.
#pragma once

#include <vector>

#include "places/browser_profiles.h"
#include "engine/watched_place.h"

namespace quillfence {

std::vector<WatchedPlace> ExtensionRows(const ProfileRoots& roots);

// Logged once per start when the record has no entry for one of these rows.
inline constexpr char kLogExtensionsBaseline[] =
    " - Extensions not in the stored record - present state taken as baseline";

}  // namespace quillfence
