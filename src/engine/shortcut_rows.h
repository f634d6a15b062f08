// The shortcut row, built for the system's folders or for a test's sandbox folders.
#pragma once

#include <vector>

#include "engine/watched_places.h"
#include "settings/shell_link.h"

namespace quillfence {

WatchedPlace ShortcutRow(std::vector<ShortcutFolder> folders);

}  // namespace quillfence
