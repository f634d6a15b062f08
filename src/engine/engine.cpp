#include "engine/engine.h"

#include <utility>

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
  const std::string current = ReadPage(page);
  IdentifyPage(page, current);
  const std::string& baseline = Baseline(page.page);
  if (Handled || current == baseline) return;
  DecidePage({&page, baseline, current, {}}, Save::kNow);
}

}  // namespace quillfence
