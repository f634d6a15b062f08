// The engine reaches the user only through this interface. The main window implements it
// with the alert windows; tests implement it with a script.
#pragma once

#include <string>

#include "engine/names.h"
#include "engine/watched_places.h"

namespace quillfence {

struct PageQuestion {
  const WatchedPage* page = nullptr;  // heading and sentence of an IE page
  std::string oldValue;
  std::string newValue;
  std::string spywareLine;              // empty: the spyware label stays hidden
  const WatchedPlace* place = nullptr;  // instead of page: the texts of another place
};

struct BhoQuestion {
  std::string clsid;
  std::string progId;
  std::string location;
  std::string spywareLine;                   // empty: both spyware labels stay hidden
  RegistryView view = RegistryView::k64Bit;  // where it is registered
};

class EngineHost {
 public:
  virtual ~EngineHost() = default;
  // Show the page alert filled from the question, wait for the answer; true is YES.
  virtual bool AskPage(const PageQuestion& question) = 0;
  // The same with the BHO alert.
  virtual bool AskBho(const BhoQuestion& question) = 0;
  // Appends the time of day followed by the message to the change log.
  virtual void AddLogLine(const std::string& message) = 0;
  // Shows the success notice with the text; it closes itself.
  virtual void ShowSuccess(const std::string& text) = 0;
  virtual void SetDatabaseDate(DatabaseKind kind, const std::string& date) = 0;
  // The start-up step that shows the main window before the BHO questions.
  virtual void ShowMainWindow() = 0;
};

}  // namespace quillfence
