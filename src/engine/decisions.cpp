// The one decision: every question about a watched place, wherever it arises (the periodic
// check, spyware identification, the start-up check), is asked and answered here. YES
// undoes the change through the place's source, NO accepts it; both are logged, a
// successful undo shows the notice, and an acceptance is stored at once.
#include "engine/engine.h"
#include "settings/modRegistry.h"
#include "win/error_words.h"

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

Question QuestionAbout(const WatchedPlace& place, const std::vector<PlaceChange>& changes,
                       const std::string& spywareLine) {
  Question question;
  question.place = &place;
  question.spywareLine = spywareLine;
  for (const PlaceChange& change : changes) {
    if (!change.note.empty()) {
      question.note = change.note;
      break;
    }
  }
  if (changes.size() > 1) {
    DescribeSeveral(changes, question);
    return question;
  }
  question.oldValue = changes.front().oldValue;
  question.newValue = ShownNew(changes.front());
  if (place.alert == AlertStyle::kItem) {
    place.source->ItemDetails(changes.front(), question.progId, question.location);
  }
  return question;
}

// A line about several items says how many it covers.
std::string Counted(const std::vector<PlaceChange>& changes, const std::string& message,
                    std::size_t count) {
  return changes.size() > 1 ? message + ItemsSuffix(count) : message;
}

// The log lines of a YES: how many undos wait for the place's owner, and how many of each
// kind were done, found already undone, or failed.
void LogUndos(EngineHost& host, const WatchedPlace& place, const std::vector<PlaceChange>& changes,
              bool spyware, std::size_t later, const Tally& removals, const Tally& restores,
              const std::string& suffix) {
  if (later) {
    host.AddLogLine(
        Counted(changes, place.logLater.empty() ? place.logRestore : place.logLater, later) +
        suffix);
  }
  for (bool remove : {true, false}) {
    const Tally& tally = remove ? removals : restores;
    const std::string& message = remove ? (spyware ? place.logSpywareRemove : place.logRemove)
                                        : (spyware ? place.logSpywareRestore : place.logRestore);
    if (tally.done) host.AddLogLine(Counted(changes, message, tally.done) + suffix);
    if (tally.nothing)
      host.AddLogLine(Counted(changes, message, tally.nothing) + kNothingToUndoSuffix + suffix);
    if (tally.failed) {
      host.AddLogLine(
          FailedMessage(Counted(changes, message, tally.failed).c_str(), tally.failure) + suffix);
    }
  }
}

// The spyware's name out of the alert's line about it.
std::string SpywareName(const std::string& spywareLine) {
  const std::string prefix = kSpywareLinePrefix;
  if (spywareLine.compare(0, prefix.size(), prefix) != 0) return spywareLine;
  std::string name = spywareLine.substr(prefix.size());
  if (!name.empty() && name.back() == '.') name.pop_back();
  return name;
}

}  // namespace

GuardEvent Engine::DecisionEvent(EventId id, const std::vector<PlaceChange>& changes,
                                 const std::string& spywareLine, const char* answer) const {
  const WatchedPlace& place = table_[changes.front().row];
  const Question question = QuestionAbout(place, changes, spywareLine);
  GuardEvent event = MakeEvent(id);
  event.place = place.source->Name();
  event.oldValue = question.oldValue;
  event.newValue = question.newValue;
  event.spyware = SpywareName(spywareLine);
  event.answer = answer;
  return event;
}

Engine::Answer Engine::Decide(const std::vector<PlaceChange>& changes,
                              const std::string& spywareLine) {
  // Protection was stopped while an earlier question of the pass was open.
  if (paused_ || changes.empty()) return Answer::kPostponed;
  const WatchedPlace& place = table_[changes.front().row];
  // What the organisation's lists allow is no question; the rest is decided as ever.
  std::vector<PlaceChange> allowed, asked;
  for (const PlaceChange& change : changes) {
    const bool fits =
        AllowedByPolicy(policies_, change, change.database ? change.database : place.database,
                        place.group == PlaceGroup::kShortcuts);
    (fits ? allowed : asked).push_back(change);
  }
  const std::string allowedSpyware = asked.empty() ? spywareLine : std::string();
  if (!allowed.empty()) Keep(allowed, allowedSpyware, kAnswerAllowed, kAllowedByPolicySuffix);
  if (asked.empty()) return Answer::kKept;
  const ManagedAnswer managed = policies_.answerOf(place.group);
  if (managed != ManagedAnswer::kAsk) {
    return managed == ManagedAnswer::kUndoAlways
               ? Undo(asked, spywareLine, kAnswerManagedUndo, kManagedAnswerSuffix)
               : Keep(asked, spywareLine, kAnswerManagedKeep, kManagedAnswerSuffix);
  }
  ++questions_;
  const bool yes = host_.Ask(QuestionAbout(place, asked, spywareLine));
  return yes ? Undo(asked, spywareLine, kAnswerYes, "") : Keep(asked, spywareLine, kAnswerNo, "");
}

Engine::Answer Engine::Keep(const std::vector<PlaceChange>& changes, const std::string& spywareLine,
                            const char* answer, const char* suffix) {
  const bool spyware = !spywareLine.empty();
  const std::size_t row = changes.front().row;
  const WatchedPlace& place = table_[row];
  host_.SendEvent(DecisionEvent(EventId::kChangeKept, changes, spywareLine, answer));
  // The answer holds for this run either way; one that could not be stored is asked again
  // at the next start, and the user is told so now.
  AcceptChanges(place, changes, rows_[row].baseline);
  const std::int32_t stored = SaveBaseline();
  const std::string message =
      Counted(changes, spyware ? place.logSpywareKeep : place.logKeep, changes.size()) + suffix;
  host_.AddLogLine(stored == kStatusDone
                       ? message
                       : message + kNotStoredSuffix + ErrorWords(stored) + kNotStoredEnd);
  return Answer::kKept;
}

Engine::Answer Engine::Undo(const std::vector<PlaceChange>& changes, const std::string& spywareLine,
                            const char* answer, const char* suffix) {
  const bool spyware = !spywareLine.empty();
  const std::size_t row = changes.front().row;
  const WatchedPlace& place = table_[row];
  RowState& state = rows_[row];
  std::vector<std::int32_t> statuses;
  const auto undo = [&] { statuses = place.source->UndoAll(changes); };
  // Only the source and the changes are used meanwhile; the window answers, and the busy
  // flag keeps every other check out, as while the question was open.
  if (place.source->UndoesInBackground()) {
    host_.RunInBackground(undo);
  } else {
    undo();
  }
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
      state.waiting.push_back(Refusal::KeyOf(changes[i]));
    } else if (status == kStatusDone || status == kNothingToUndo) {
      ++(status == kStatusDone ? tally.done : tally.nothing);
      undone.push_back(changes[i]);
    } else {
      if (!tally.failed++) tally.failure = status;
      // Another file stands where the question's file was: nothing was written, and what
      // the place holds now is read and compared afresh, not taken as refused.
      if (status == static_cast<std::int32_t>(kFileSwapped)) {
        swapped = true;
      } else if (IsHeldElsewhere(status)) {
        // Another program holds the file now: the change stays, and is asked about again
        // once the place can be written (the protection shows partial meanwhile).
        state.waiting.push_back(Refusal::KeyOf(changes[i]));
      } else if (place.remembersRefusal) {
        if (!state.refused) state.refused.emplace();
        state.refused->changes.insert(Refusal::KeyOf(changes[i]));
      }
    }
  }
  if (swapped) {
    state.present.reset();
    state.stamp.reset();
    reader_.Forget(place.source.get());
  }
  LogUndos(host_, place, changes, spyware, later, removals, restores, suffix);
  // One event for the decision: a failure outweighs what was done, and an undo that only
  // waits says so.
  if (removals.failed || restores.failed) {
    GuardEvent event = DecisionEvent(EventId::kUndoFailed, changes, spywareLine, answer);
    event.error = std::to_string(removals.failed ? removals.failure : restores.failure);
    host_.SendEvent(event);
  } else {
    host_.SendEvent(
        DecisionEvent(later == changes.size() ? EventId::kUndoWaiting : EventId::kChangeUndone,
                      changes, spywareLine, answer));
  }
  ShowPartial();
  if (removals.done || restores.done) ShowUndone(changes, removals.done, restores.done);
  // What the guard wrote is no change from outside: the notification it raises finds it
  // already seen.
  if (state.seen) ApplyUndos(place, undone, *state.seen);
  if (removals.failed || restores.failed) return Answer::kRefused;
  return later == changes.size() ? Answer::kLater : Answer::kRestored;
}

void Engine::ShowUndone(const std::vector<PlaceChange>& changes, std::size_t removed,
                        std::size_t restored) {
  const WatchedPlace& place = table_[changes.front().row];
  const bool remove = removed > 0;
  std::string what;
  if (changes.size() > 1) {
    const std::size_t count = remove ? removed : restored;
    what = GroupedNumber(count) + (count == 1 ? " item" : " items");
  } else {
    what = remove ? changes.front().newValue : changes.front().oldValue;
  }
  host_.ShowSuccess((remove ? place.successRemove : place.successRestore) + what + place.noticeEnd);
}

}  // namespace quillfence
