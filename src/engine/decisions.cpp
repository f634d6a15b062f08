// The one decision: every question about a watched place, wherever it arises (the periodic
// check, spyware identification, the start-up check), is asked and answered here. YES
// undoes the change through the place's source, NO accepts it; both are logged, a
// successful undo shows the notice, and an acceptance is stored at once.
#include "engine/engine.h"
#include "settings/modRegistry.h"

namespace quillfence {

Engine::Answer Engine::Decide(const PlaceChange& change, const std::string& spywareLine) {
  const std::size_t row = change.row;
  const WatchedPlace& place = table_[row];
  const bool spyware = !spywareLine.empty();
  ++questions_;
  Question question;
  question.place = &place;
  question.oldValue = change.oldValue;
  question.newValue = change.shownNew.empty() ? change.newValue : change.shownNew;
  question.spywareLine = spywareLine;
  question.note = change.note;
  if (place.alert == AlertStyle::kItem) {
    place.source->ItemDetails(change, question.progId, question.location);
  }

  if (!host_.Ask(question)) {
    // The answer holds for this run either way; one that could not be stored is asked
    // again at the next start, and the user is told so now.
    AcceptChange(place, change, baselines_[row]);
    const std::int32_t stored = SaveBaseline();
    const std::string& message = spyware ? place.logSpywareKeep : place.logKeep;
    host_.AddLogLine(stored == kStatusDone
                         ? message
                         : message + kNotStoredSuffix + std::to_string(stored) + kNotStoredEnd);
    return Answer::kKept;
  }
  // What was not there before is deleted; anything else is put back.
  const bool remove = place.source->Removes(change);
  const std::string& message = remove ? (spyware ? place.logSpywareRemove : place.logRemove)
                                      : (spyware ? place.logSpywareRestore : place.logRestore);
  const std::int32_t status = place.source->Undo(change);
  if (status == kUndoLater) {
    // Nothing changed: the question comes back once the owner has let go.
    host_.AddLogLine(place.logLater.empty() ? message : place.logLater);
    return Answer::kLater;
  }
  // The change has been dealt with in this pass either way; an undo that failed leaves it
  // changed, so a later pass asks again (or, for a row that remembers refusals, once the
  // place changes again).
  if (place.undoHolds) handled_ = true;
  if (status != kStatusDone) {
    host_.AddLogLine(FailedMessage(message.c_str(), status));
    return Answer::kRefused;
  }
  host_.AddLogLine(message);
  host_.ShowSuccess(remove ? place.successRemove + change.newValue + place.noticeEnd
                           : place.successRestore + change.oldValue + place.noticeEnd);
  // What the guard wrote is no change from outside: the notification it raises finds it
  // already seen.
  if (seen_[row]) ApplyUndo(place, change, *seen_[row]);
  return Answer::kRestored;
}

}  // namespace quillfence
