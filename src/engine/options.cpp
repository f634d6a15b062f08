#include "engine/options.h"

#include "engine/names.h"
#include "settings/modRegistry.h"

namespace quillfence {

bool StartMinimized() {
  return ReadBool("HKCU", kSettingsKey, kMinimizedValue, false);
}

void SetStartMinimized(bool minimized) {
  WriteSetting("HKCU", kSettingsKey, kMinimizedValue, "B", minimized);
}

}  // namespace quillfence
