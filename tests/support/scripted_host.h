// An EngineHost that answers from a script and records everything the engine does.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_host.h"
#include "places/registry_source.h"
#include "places/watched_places.h"

namespace quillfence::test {

// A question of the value alert as a test reads it: the row, and the IE page it is when it
// is one of those rows.
struct PageQuestion {
  const WatchedPlace* place = nullptr;
  const WatchedPage* page = nullptr;
  std::string oldValue;
  std::string newValue;
  std::string spywareLine;
  std::vector<std::string> items = {};  // a question about several changes: their items
};

// A question of the item alert (the BHO alert).
struct BhoQuestion {
  std::string clsid;  // or, for several, how many and the first few
  std::string progId;
  std::string location;
  std::string spywareLine;
  RegistryView view = RegistryView::k64Bit;
  std::vector<std::string> items = {};  // a question about several BHOs: their names
};

inline const WatchedPage* PageOf(const WatchedPlace* place) {
  for (Page page : {Page::kSearch, Page::kDefault, Page::kStart}) {
    if (place && place->recordName == PageRow(page).recordName) return &PageInfo(page);
  }
  return nullptr;
}

inline PageQuestion AsPageQuestion(const Question& question) {
  return {question.place,    PageOf(question.place), question.oldValue,
          question.newValue, question.spywareLine,   question.items};
}

inline BhoQuestion AsBhoQuestion(const Question& question) {
  const auto* registry = dynamic_cast<const RegistrySource*>(question.place->source.get());
  return {question.newValue,
          question.progId,
          question.location,
          question.spywareLine,
          registry ? registry->key().view : RegistryView::k64Bit,
          question.items};
}

class ScriptedHost : public EngineHost {
 public:
  std::deque<bool> answers;  // true is YES
  std::vector<PageQuestion> pageQuestions;
  std::vector<BhoQuestion> bhoQuestions;
  // Every question whole, in the order asked (its note included).
  std::vector<Question> questions;
  std::vector<std::string> log;
  std::vector<std::string> successes;
  std::vector<std::pair<DatabaseKind, std::string>> dates;
  int mainWindowShown = 0;
  // Every change of the partial protection shown, in order.
  std::vector<bool> partial;
  // Runs while a question is open, as the message loop would run other events. A question
  // asked from inside it (a check that ignored the busy flag) does not run it again, so
  // that the test fails on the extra question instead of recursing until the stack
  // overflows.
  std::function<void()> whileAsking;
  // Runs on the engine's thread while work given to RunInBackground runs on a thread of its
  // own, as the main window's messages would run then; once per work, and not from inside
  // itself.
  std::function<void()> whileWorking;
  // How many times the engine gave work to RunInBackground.
  int backgroundRuns = 0;
  // Every event handed to the event log, in order.
  std::vector<GuardEvent> events;

  bool Ask(const Question& question) override {
    questions.push_back(question);
    if (question.place->alert == AlertStyle::kItem) {
      bhoQuestions.push_back(AsBhoQuestion(question));
    } else {
      pageQuestions.push_back(AsPageQuestion(question));
    }
    return Answer();
  }
  void AddLogLine(const std::string& message) override { log.push_back(message); }
  void ShowSuccess(const std::string& text) override { successes.push_back(text); }
  void SetDatabaseDate(DatabaseKind kind, const std::string& date) override {
    dates.emplace_back(kind, date);
  }
  void ShowMainWindow() override { ++mainWindowShown; }
  void ShowPartialProtection(bool on) override { partial.push_back(on); }
  void SendEvent(const GuardEvent& event) override { events.push_back(event); }
  void RunInBackground(const std::function<void()>& work) override {
    ++backgroundRuns;
    std::exception_ptr error;
    std::thread worker([&] {
      try {
        work();
      } catch (...) {
        error = std::current_exception();
      }
    });
    // Joined also when whileWorking throws.
    struct Joined {
      std::thread& thread;
      ~Joined() {
        if (thread.joinable()) thread.join();
      }
    } joined{worker};
    if (whileWorking && !inWhileWorking_) {
      inWhileWorking_ = true;
      whileWorking();
      inWhileWorking_ = false;
    }
    worker.join();
    if (error) std::rethrow_exception(error);
  }

 private:
  bool Answer() {
    if (whileAsking && !inWhileAsking_) {
      inWhileAsking_ = true;
      whileAsking();
      inWhileAsking_ = false;
    }
    if (answers.empty()) {
      ADD_FAILURE() << "the engine asked a question the script did not expect";
      return false;
    }
    bool answer = answers.front();
    answers.pop_front();
    return answer;
  }

  bool inWhileAsking_ = false;
  bool inWhileWorking_ = false;
};

}  // namespace quillfence::test
