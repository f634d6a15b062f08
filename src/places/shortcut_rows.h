// The shortcut row, built for the system's folders or for a test's sandbox folders.
#pragma once

#include <vector>

#include "engine/watched_place.h"
#include "settings/shell_link.h"

namespace quillfence {

// cachePath: the file where the shortcuts' readings are kept between runs (empty: none).
WatchedPlace ShortcutRow(std::vector<ShortcutFolder> folders, std::string cachePath = {});

// The row of the commands that open links in the browsers.
WatchedPlace LaunchCommandRow();

// The file of the program's own row, in the guard's folder.
std::string ShortcutCachePath();

}  // namespace quillfence
