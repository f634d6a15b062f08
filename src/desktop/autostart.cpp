#include "desktop/autostart.h"

#include "settings/registry_values.h"
#include "win/paths.h"
#include "win/text.h"

namespace quillfence {
namespace {

std::string CommandFor(const std::string& exePath) {
  return "\"" + exePath + "\" -NOSPLASH";
}

std::string RunKey() {
  return Narrow(kRunKey);
}

std::string RunValueName() {
  return Narrow(kRunValueName);
}

}  // namespace

static RegistryLocation RunLocation() {
  return {RegistryRoot::kCurrentUser, RunKey(), RegistryView::kDefault};
}

std::wstring StartCommand() {
  return Widen(CommandFor(ExePath()));
}

bool StartsWithWindows() {
  RegistryKey key;
  return key.Open(RunLocation()) && key.Read(RunValueName());
}

bool SetStartWithWindows(bool enabled) {
  if (!enabled) return DeleteValue(RunLocation(), RunValueName()) == 0;
  std::string exePath = ExePath();
  if (exePath.empty()) return false;
  return WriteTextValue(RunLocation(), RunValueName(), CommandFor(exePath)) == 0;
}

}  // namespace quillfence
