// The one decision path: every question about a watched item, wherever it arises (the
// periodic check, spyware identification, the start-up check), is asked and answered
// here. YES undoes the change, NO accepts it; both are logged, a successful undo shows the
// notice, and an acceptance is stored.
#include <algorithm>

#include "engine/engine.h"
#include "settings/modRegistry.h"

namespace quillfence {

bool Engine::DecidePage(const PageQuestion& question, Save save) {
  const WatchedPage& page = *question.page;
  const bool spyware = !question.spywareLine.empty();
  std::string& baseline = Baseline(page.page);
  ++questions_;
  if (host_.AskPage(question)) {
    baseline = question.oldValue;
    std::int32_t status = WriteSetting("HKCU", kIeMainKey, page.valueName, "S", question.oldValue);
    // What the guard wrote is no change from outside: the notification it raises finds
    // it already seen.
    if (ReportUndo(status, spyware ? page.logSpywareRestore : page.logRestore,
                   std::string(page.successPrefix) + question.oldValue + ")")) {
      seen_.pages[static_cast<std::size_t>(page.page)] = question.oldValue;
    }
    return true;
  }
  host_.AddLogLine(spyware ? page.logSpywareKeep : page.logKeep);
  baseline = question.newValue;
  if (save == Save::kNow) SaveBaseline();
  return false;
}

void Engine::DecideBho(const std::string& clsid, RegistryView view) {
  BhoQuestion question = BhoQuestionFor(clsid, view);
  question.spywareLine = BhoSpywareLine(clsid);
  ++questions_;
  if (host_.AskBho(question)) {
    if (ReportUndo(DeleteRegKey("HKLM", kBhoKey, clsid, view), BhoLogMessage(kLogBhoRemoved, view),
                   kSuccessBhoPrefix + clsid)) {
      std::vector<std::string>& seen = seen_.bhos[ViewIndex(view)];
      seen.erase(std::remove(seen.begin(), seen.end(), clsid), seen.end());
    }
    return;
  }
  host_.AddLogLine(BhoLogMessage(kLogBhoKept, view));
  OldBhos(view).push_back(clsid);
  SaveBaseline();
}

Engine::PlaceAnswer Engine::DecidePlace(const WatchedPlace& place, const PlaceChange& change,
                                        Save save) {
  ++questions_;
  const std::string spyware = PlaceSpywareName(place, change);
  PageQuestion question;
  question.place = &place;
  question.oldValue = change.oldValue;
  // An extension is shown by its identifier and update URL; a settings text that forces
  // extensions by those it adds.
  question.newValue = change.extensions.empty()
                          ? change.newValue
                          : (place.kind == PlaceKind::kExtensionSettings ? "forces " : "") +
                                DescribeExtensions(change.extensions);
  if (!spyware.empty()) question.spywareLine = kSpywareLinePrefix + spyware + ".";

  if (!host_.AskPage(question)) {
    host_.AddLogLine(spyware.empty() ? place.logKeep : place.logSpywareKeep);
    AcceptChange(place, change, placeBaselines_[change.row]);
    if (save == Save::kNow) SaveBaseline();
    return PlaceAnswer::kKept;
  }
  // What was not there before is deleted; anything else is put back. Handled stays as it
  // is: these places never hold back the BHO questions.
  const bool remove = change.oldValue == kNone;
  const std::string& message = remove
                                   ? (spyware.empty() ? place.logRemove : place.logSpywareRemove)
                                   : (spyware.empty() ? place.logRestore : place.logSpywareRestore);
  std::int32_t status = UndoChange(place, change);
  if (status != kStatusDone) {
    host_.AddLogLine(FailedMessage(message.c_str(), status));
    return PlaceAnswer::kRefused;
  }
  host_.AddLogLine(message);
  host_.ShowSuccess(remove ? place.successRemove + change.newValue + ")"
                           : place.successRestore + change.oldValue + ")");
  return PlaceAnswer::kRestored;
}

bool Engine::ReportUndo(std::int32_t status, const std::string& logMessage,
                        const std::string& notice) {
  // The item has been dealt with in this pass either way; an undo that failed leaves it
  // changed, so the next tick asks again.
  Handled = true;
  if (status != kStatusDone) {
    host_.AddLogLine(FailedMessage(logMessage.c_str(), status));
    return false;
  }
  host_.AddLogLine(logMessage);
  host_.ShowSuccess(notice);
  return true;
}

}  // namespace quillfence
