// The rows of the browsers' own settings inside their profiles, for the given application
// data folders (tests pass their own; the table takes them from the environment).
#pragma once

#include <vector>

#include "engine/browser_profiles.h"
#include "engine/watched_places.h"

namespace quillfence {

void AddBrowserSettingRows(std::vector<WatchedPlace>& table, const ProfileRoots& roots);

}  // namespace quillfence
