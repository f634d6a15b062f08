// The one decision: every question about a watched place, wherever it arises (the periodic
// check, spyware identification, the start-up check), is asked and answered here. YES
// undoes the change through the place's source, NO accepts it; both are logged, a
// successful undo shows the notice, and an acceptance is stored at once.
#include <algorithm>
#include <cctype>
#include <ctime>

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

// A change as the alert shows it. A source that names no fields gets the item's name, its
// old and its new text.
ShownItem ShownItemOf(const WatchedPlace& place, const PlaceChange& change) {
  ShownItem shown{change.title, change.fields, change.yesDoes};
  if (shown.yesDoes.empty()) {
    shown.yesDoes = place.source->Removes(change) ? "YES removes the new value."
                                                  : "YES puts the old value back.";
  }
  if (!shown.fields.empty()) return shown;
  if (change.item) shown.fields.push_back({"Name", change.item->name, false, true});
  const bool added = change.item && change.itemAdded;
  const bool removed = change.item && !change.itemAdded && !change.itemChanged;
  if (!added) shown.fields.push_back({"Old value", change.oldValue, removed});
  if (!removed) shown.fields.push_back({"New value", ShownNew(change), true});
  return shown;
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
  question.details.reserve(changes.size());
  for (const PlaceChange& change : changes) question.details.push_back(ShownItemOf(place, change));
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

// The second alert's place: not a row of the table, only the texts of its question.
class NoSource : public Source {
 public:
  Shape shape() const override { return Shape::kValue; }
  std::optional<PlaceState> Read(SourceReader&) const override { return std::nullopt; }
  std::string Name() const override { return {}; }
  std::int32_t Undo(const PlaceChange&) const override { return kNothingToUndo; }
};

const WatchedPlace& StopEntryPlace() {
  static const WatchedPlace place = [] {
    WatchedPlace made{};
    made.source = std::make_shared<NoSource>();
    made.banner = "IT KEEPS COMING BACK!";
    made.heading = "WARNING! A program keeps putting a change back!";
    made.sentence = "Windows starts this program, which probably puts the change back:";
    return made;
  }();
  return place;
}

// The most probable sources the alert names.
constexpr std::size_t kMostSources = 3;

std::string LowerText(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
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

std::int64_t EngineHost::Now() const {
  return static_cast<std::int64_t>(std::time(nullptr));
}

Engine::Comeback Engine::NoteReturns(const std::vector<PlaceChange>& changes, Question& question) {
  Comeback comeback;
  const std::size_t row = changes.front().row;
  const WatchedPlace& place = table_[row];
  const std::int64_t now = host_.Now();
  ReturnMemory::Entry most{};
  std::vector<std::string> lookups;
  for (const PlaceChange& change : changes) {
    const std::uint64_t key = ReturnMemory::KeyOf(
        place.recordName, change.item ? change.item->name : std::string(), change.newValue);
    comeback.keys.push_back(key);
    const ReturnMemory::Entry entry = returns_.Asked(key, now);
    if (entry.returns > most.returns) most = entry;
    lookups.insert(lookups.end(), change.lookups.begin(), change.lookups.end());
  }
  (void)returns_.Save();
  question.returns = ReturnLine(most);
  if (question.returns.empty()) return comeback;
  host_.AddLogLine(" - " + question.returns);

  // Who puts it back: the programs Windows starts that look like it, then the other places
  // the guard knows whose accepted state names what the change brings.
  const std::vector<std::string> clues = ClueWords(lookups);
  bool tasksRead = true;
  std::vector<StartEntry> entries;
  if (startEntries_) entries = startEntries_->List(tasksRead);
  for (const RankedEntry& ranked :
       RankStartEntries(entries, clues, most.first, UserWritableFolders(), kMostSources)) {
    question.sources.push_back(StartEntryText(ranked.entry) + " (" + ranked.why + ")");
    if (!comeback.stoppable &&
        (ranked.entry.kind == StartKind::kTask || ranked.entry.kind == StartKind::kRunValue)) {
      comeback.stoppable = ranked.entry;
    }
  }
  for (std::size_t other = 0; other < table_.size() && question.sources.size() < kMostSources;
       ++other) {
    if (other == row) continue;
    const PlaceState& accepted = rows_[other].baseline;
    auto names = [&](const std::string& text) {
      const std::string lower = LowerText(text);
      return std::any_of(clues.begin(), clues.end(), [&](const std::string& clue) {
        return lower.find(clue) != std::string::npos;
      });
    };
    if (accepted.items.empty() && !accepted.text.empty() && names(accepted.text)) {
      question.sources.push_back(table_[other].source->Name() + ": " + accepted.text);
    }
    for (const NamedValue& item : accepted.items) {
      if (question.sources.size() >= kMostSources) break;
      if (names(item.text))
        question.sources.push_back(table_[other].source->Name() + ": " + item.text);
    }
  }
  if (!tasksRead) question.sources.push_back("The scheduled tasks could not be read.");
  for (const std::string& source : question.sources) {
    host_.AddLogLine(" - Probable source: " + source);
  }
  return comeback;
}

void Engine::AfterUndo(const Comeback& comeback, const std::vector<PlaceChange>&) {
  const std::int64_t now = host_.Now();
  for (std::uint64_t key : comeback.keys) returns_.Undone(key, now);
  (void)returns_.Save();
  if (!comeback.stoppable || !startEntries_ || paused_) return;
  const StartEntry& entry = *comeback.stoppable;
  const bool task = entry.kind == StartKind::kTask;
  Question question;
  question.place = &StopEntryPlace();
  question.oldValue = StartEntryText(entry);
  question.newValue = task ? "the task disabled (it stays, switched off)" : "the Run value removed";
  const std::string what = task ? " - Scheduled task " + entry.name
                                : " - Run value " + entry.name + " in " + entry.where;
  if (!host_.Ask(question)) {
    host_.AddLogLine(what + " left as it is");
    return;
  }
  const std::string done = what + (task ? " disabled" : " removed");
  const std::int32_t status = startEntries_->Stop(entry);
  host_.AddLogLine(status == 0 ? done : FailedMessage(done.c_str(), status));
}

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
  Question question = QuestionAbout(place, asked, spywareLine);
  const Comeback comeback = NoteReturns(asked, question);
  if (!host_.Ask(question)) return Keep(asked, spywareLine, kAnswerNo, "");
  const Answer answer = Undo(asked, spywareLine, kAnswerYes, "");
  if (answer == Answer::kRestored) AfterUndo(comeback, asked);
  return answer;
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
