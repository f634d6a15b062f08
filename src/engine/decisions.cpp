// The one decision: every question about a watched place, wherever it arises (the periodic
// check, spyware identification, the start-up check), is asked and answered here. YES
// undoes the change through the place's source, NO accepts it; both are logged, a
// successful undo shows the notice, and an acceptance is stored at once.
#include "engine/engine.h"
#include "settings/modRegistry.h"

namespace quillfence {
namespace {

const std::string& ShownNew(const PlaceChange& change) {
  return change.shownNew.empty() ? change.newValue : change.shownNew;
}

// Several changes in one question: how many items were added and removed, with the first
// few of each.
void DescribeSeveral(const std::vector<PlaceChange>& changes, Question& question) {
  std::size_t addedCount = 0, removedCount = 0;
  std::vector<std::string> added, removed;
  for (const PlaceChange& change : changes) {
    const bool isAdded = !change.item || change.itemAdded || change.itemChanged;
    std::size_t& count = isAdded ? addedCount : removedCount;
    std::vector<std::string>& shown = isAdded ? added : removed;
    if (++count <= kItemsShown) shown.push_back(isAdded ? ShownNew(change) : change.oldValue);
  }
  question.oldValue = removedCount ? ItemsText(removedCount, "removed", removed) : kNone;
  question.newValue = addedCount ? ItemsText(addedCount, "added", added) : kNone;
  question.items.reserve(changes.size());
  for (const PlaceChange& change : changes) {
    question.items.push_back(change.item ? change.item->text : change.newValue);
  }
  question.progId = kNotAvailable;
  question.location = kNotAvailable;
}

// What the undos of one kind (removals or restores) did.
struct Tally {
  std::size_t done = 0;
  std::size_t nothing = 0;
  std::size_t failed = 0;
  std::int32_t failure = 0;  // the first failure's error code
};

}  // namespace

Engine::Answer Engine::Decide(const std::vector<PlaceChange>& changes,
                              const std::string& spywareLine) {
  // Protection was stopped while an earlier question of the pass was open.
  if (paused_ || changes.empty()) return Answer::kPostponed;
  const std::size_t row = changes.front().row;
  const WatchedPlace& place = table_[row];
  const bool spyware = !spywareLine.empty();
  const bool several = changes.size() > 1;
  ++questions_;
  Question question;
  question.place = &place;
  question.spywareLine = spywareLine;
  for (const PlaceChange& change : changes) {
    if (!change.note.empty()) {
      question.note = change.note;
      break;
    }
  }
  if (several) {
    DescribeSeveral(changes, question);
  } else {
    question.oldValue = changes.front().oldValue;
    question.newValue = ShownNew(changes.front());
    if (place.alert == AlertStyle::kItem) {
      place.source->ItemDetails(changes.front(), question.progId, question.location);
    }
  }
  // A line about several items says how many it covers.
  auto counted = [&](const std::string& message, std::size_t count) {
    return several ? message + ItemsSuffix(count) : message;
  };

  if (!host_.Ask(question)) {
    // The answer holds for this run either way; one that could not be stored is asked
    // again at the next start, and the user is told so now.
    AcceptChanges(place, changes, baselines_[row]);
    const std::int32_t stored = SaveBaseline();
    const std::string message =
        counted(spyware ? place.logSpywareKeep : place.logKeep, changes.size());
    host_.AddLogLine(stored == kStatusDone
                         ? message
                         : message + kNotStoredSuffix + std::to_string(stored) + kNotStoredEnd);
    return Answer::kKept;
  }
  const std::vector<std::int32_t> statuses = place.source->UndoAll(changes);
  // The changes have been dealt with in this pass either way; an undo that failed leaves
  // its change, so a later pass asks again (or, for a row that remembers refusals, once
  // the place changes again).
  if (place.undoHolds) handled_ = true;
  // What was not there before is deleted; anything else is put back. The log says what
  // each undo did: done, found already undone, or failed.
  Tally removals, restores;
  std::vector<PlaceChange> undone;
  std::size_t later = 0;
  bool swapped = false;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    Tally& tally = place.source->Removes(changes[i]) ? removals : restores;
    const std::int32_t status = i < statuses.size() ? statuses[i] : kStatusDone;
    if (status == kUndoLater) {
      // Nothing changed: the question comes back once the owner has let go.
      ++later;
      waiting_[row].push_back(Refusal::KeyOf(changes[i]));
      continue;
    }
    if (status == kStatusDone || status == kNothingToUndo) {
      ++(status == kStatusDone ? tally.done : tally.nothing);
      undone.push_back(changes[i]);
      continue;
    }
    if (!tally.failed++) tally.failure = status;
    if (status == static_cast<std::int32_t>(kFileSwapped)) {
      // Another file stands where the question's file was: nothing was written, and what
      // the place holds now is read and compared afresh, not taken as refused.
      swapped = true;
      continue;
    }
    if (place.remembersRefusal) {
      std::optional<Refusal>& refusal = refused_[row];
      if (!refusal) refusal.emplace();
      refusal->changes.insert(Refusal::KeyOf(changes[i]));
    }
  }
  if (swapped) {
    present_[row].reset();
    stamps_[row].reset();
    reader_.Forget(place.source.get());
  }
  if (later) {
    host_.AddLogLine(counted(place.logLater.empty() ? place.logRestore : place.logLater, later));
  }
  for (bool remove : {true, false}) {
    const Tally& tally = remove ? removals : restores;
    const std::string& message = remove ? (spyware ? place.logSpywareRemove : place.logRemove)
                                        : (spyware ? place.logSpywareRestore : place.logRestore);
    if (tally.done) host_.AddLogLine(counted(message, tally.done));
    if (tally.nothing) host_.AddLogLine(counted(message, tally.nothing) + kNothingToUndoSuffix);
    if (tally.failed) {
      host_.AddLogLine(FailedMessage(counted(message, tally.failed).c_str(), tally.failure));
    }
  }
  if (removals.done || restores.done) {
    const bool remove = removals.done > 0;
    std::string what;
    if (several) {
      const std::size_t count = remove ? removals.done : restores.done;
      what = GroupedNumber(count) + (count == 1 ? " item" : " items");
    } else {
      what = remove ? changes.front().newValue : changes.front().oldValue;
    }
    host_.ShowSuccess((remove ? place.successRemove : place.successRestore) + what +
                      place.noticeEnd);
  }
  // What the guard wrote is no change from outside: the notification it raises finds it
  // already seen.
  if (seen_[row]) ApplyUndos(place, undone, *seen_[row]);
  if (removals.failed || restores.failed) return Answer::kRefused;
  return later == changes.size() ? Answer::kLater : Answer::kRestored;
}

}  // namespace quillfence
