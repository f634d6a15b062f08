/*
 * Reads and changes the user's Run value through the shared registry helpers, with the key and
 * value names narrowed from the header's wide constants. StartsWithWindows counts the value as
 * present when the key opens and a text read of it returns 0. SetStartWithWindows deletes or
 * writes the value and reports the helper's status.
 */
#include "desktop/autostart.h"

#include "settings/registry_key.h"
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
  std::optional<std::string> command;
  // The text that is read is discarded: only whether the read succeeded matters.
  return key.Open(RunLocation(), RegistryKey::kQueryValues) == 0 &&
         key.ReadText(RunValueName(), command) == 0;
}

bool SetStartWithWindows(bool enabled, std::int32_t* error) {
  std::int32_t status = 0;
  if (!enabled) {
    status = DeleteValue(RunLocation(), RunValueName());
  } else {
    std::string exePath = ExePath();
    // The one failure without a registry error: the exe's own path is not known.
    status = exePath.empty() ? kNotFound
                             : WriteTextValue(RunLocation(), RunValueName(), CommandFor(exePath));
  }
  // A status of 0 means success, and that same status is what *error receives.
  if (error) *error = status;
  return status == 0;
}

}  // namespace quillfence
