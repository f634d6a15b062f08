#include "engine/engine.h"

#include <utility>

#include "engine/options.h"
#include "settings/registry_values.h"
#include "settings/modRegistry.h"

namespace quillfence {

Engine::Engine(EngineHost& host, clsCryptAPI2& cipher, std::string password, std::string exeFolder)
    : host_(host),
      cipher_(cipher),
      password_(std::move(password)),
      databases_(cipher, password_, std::move(exeFolder)),
      mainKey_(kRootCurrentUser, kIeMainKey, RegistryView::kDefault, KeptKey::Access::kReadValues),
      watchPolicies_(ReadWatchPolicies()),
      refused_(WatchedPlaces().size()) {
  baselines_.fill(kNone);
  for (const WatchedPlace& place : WatchedPlaces()) placeBaselines_.push_back(MissingState(place));
}

std::vector<WatchedKey> GuardedKeys() {
  std::vector<WatchedKey> keys = {{kRootCurrentUser, kIeMainKey, RegistryView::kDefault, true}};
  for (RegistryView view : kBhoViews) keys.push_back({kRootLocalMachine, kBhoKey, view, false});
  return keys;
}

std::string FailedMessage(const char* message, std::int32_t status) {
  std::string line = std::string(message) + kFailedSuffix + std::to_string(status) + ")";
  // A refused access is the one failure a user can do something about.
  if (status == kAccessDenied) line += kNeedsAdministrator;
  return line;
}

std::string Engine::ReadPage(const WatchedPage& page) const {
  return ReadText("HKCU", kIeMainKey, page.valueName, kNone);
}

std::array<std::string, kPageCount> Engine::ReadPages() const {
  std::array<const char*, kPageCount> names;
  for (std::size_t i = 0; i < kPageCount; ++i) names[i] = kWatchedPages[i].valueName;
  std::array<std::string, kPageCount> values;
  ReadTexts(mainKey_, names.data(), kPageCount, kNone, values.data());
  return values;
}

void Engine::TakeCurrentBaselines() {
  for (const WatchedPage& page : kWatchedPages) Baseline(page.page) = ReadPage(page);
}

bool Engine::CheckSettings() {
  if (busy_) return false;
  RunCheck();
  // A change that came while this check was asking.
  if (changePending_) CheckOnChange();
  return true;
}

bool Engine::CheckOnChange() {
  if (busy_) {
    changePending_ = true;
    return false;
  }
  bool checked = false;
  do {
    changePending_ = false;
    if (seenValid_ && ReadSeen() == seen_) continue;
    RunCheck();
    checked = true;
  } while (changePending_);
  return checked;
}

void Engine::RunCheck() {
  BusyScope busy(*this);
  ++checksRun_;
  // The pages are read together, with one opening of their key. A question lets time pass
  // while other programs act, so after the first question of the pass each later page is
  // read afresh, just before it is compared.
  const std::array<std::string, kPageCount> values = ReadPages();
  const std::uint64_t asked = questions_;
  for (std::size_t i = 0; i < kPageCount; ++i) {
    const WatchedPage& page = kWatchedPages[i];
    CheckPage(page, questions_ == asked ? values[i] : ReadPage(page));
  }
  CheckPlaces();
  Handled = false;
  CheckBhos();
  seenValid_ = true;
}

Engine::Seen Engine::ReadSeen() {
  Seen seen;
  const std::array<std::string, kPageCount> values = ReadPages();
  for (std::size_t i = 0; i < kPageCount; ++i) {
    seen.pages[static_cast<std::size_t>(kWatchedPages[i].page)] = values[i];
  }
  for (RegistryView view : kBhoViews) seen.bhos[ViewIndex(view)] = EnumerateBhos(view);
  return seen;
}

void Engine::CheckPage(const WatchedPage& page, const std::string& current) {
  Handled = false;
  seen_.pages[static_cast<std::size_t>(page.page)] = current;
  IdentifyPage(page, current);
  const std::string& baseline = Baseline(page.page);
  if (Handled || current == baseline) return;
  DecidePage({&page, baseline, current, {}}, Save::kNow);
}

}  // namespace quillfence
