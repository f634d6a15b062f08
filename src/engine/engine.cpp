#include "engine/engine.h"

#include <utility>

#include "engine/record_names.h"
#include "settings/modRegistry.h"

namespace quillfence {

Engine::Engine(EngineHost& host, clsCryptAPI2& cipher, std::string password, std::string exeFolder)
    : host_(host),
      cipher_(cipher),
      password_(std::move(password)),
      exeFolder_(std::move(exeFolder)) {
  baselines_.fill(kNone);
}

std::string FailedMessage(const char* message, std::int32_t status) {
  return std::string(message) + kFailedSuffix + std::to_string(status) + ")";
}

std::string Engine::ReadPage(const WatchedPage& page) const {
  return ReadText("HKCU", kIeMainKey, page.valueName, kNone);
}

void Engine::TakeCurrentBaselines() {
  for (const WatchedPage& page : kWatchedPages) Baseline(page.page) = ReadPage(page);
}

bool Engine::CheckSettings() {
  if (busy_) return false;
  BusyScope busy(*this);
  for (const WatchedPage& page : kWatchedPages) CheckPage(page);
  Handled = false;
  CheckBhos();
  return true;
}

void Engine::CheckPage(const WatchedPage& page) {
  Handled = false;
  std::string current = ReadPage(page);
  IdentifySpyware(current, page.kind);
  std::string& baseline = Baseline(page.page);
  if (Handled || current == baseline) return;

  PageQuestion question{&page, baseline, current, {}};
  if (host_.AskPage(question)) {
    RestorePage(page, baseline, page.logRestore);
  } else {
    host_.AddLogLine(page.logKeep);
    baseline = current;
    SaveBaseline();
  }
}

void Engine::RestorePage(const WatchedPage& page, const std::string& value,
                         const char* logMessage) {
  std::int32_t status = WriteSetting("HKCU", kIeMainKey, page.valueName, "S", value);
  // The item has been dealt with in this pass either way; a write that failed leaves the
  // value different from its baseline, so the next tick asks again.
  Handled = true;
  if (status != kStatusDone) {
    host_.AddLogLine(FailedMessage(logMessage, status));
    return;
  }
  host_.AddLogLine(logMessage);
  host_.ShowSuccess(std::string(page.successPrefix) + value + ")");
}

}  // namespace quillfence
