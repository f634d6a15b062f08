// The protection engine: the three page baselines, the BHO lists, the spyware database
// lists, and the checks that compare them with the registry and ask the user.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cipher/clsCryptAPI2.h"
#include "engine/engine_host.h"
#include "engine/names.h"

namespace quillfence {

// The record as stored: what the start-up check compares with.
struct StoredRecord {
  bool saved = false;
  // Deciphered stored pages; empty optional when the stored text is empty (not compared).
  std::array<std::optional<std::string>, kPageCount> pages;
  std::vector<std::string> bhos;
};

// Counts read from stored or shipped files are trusted only within this bound; a count
// that is not a decimal number, is negative or lies above it means no entries.
inline constexpr std::int32_t kMaxStoredEntries = 100000;
std::int32_t ParseStoredCount(const std::string& text);

class Engine {
 public:
  Engine(EngineHost& host, clsCryptAPI2& cipher, std::string password);
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // One tick of the periodic check. Returns false (and does nothing) while another check
  // of this engine is still waiting for an answer.
  bool CheckSettings();

  // Takes the present values of the three pages as the baselines.
  void TakeCurrentBaselines();

  // Writes the whole record from memory.
  void SaveBaseline();
  StoredRecord ReadStoredRecord();

  std::string& Baseline(Page page) { return baselines_[static_cast<std::size_t>(page)]; }
  const std::string& Baseline(Page page) const {
    return baselines_[static_cast<std::size_t>(page)];
  }

  bool Handled = false;
  std::vector<std::string> BHOListOld;
  std::vector<std::string> BHOListNew;

  bool busy() const { return busy_; }

 private:
  class BusyScope;

  void CheckPage(const WatchedPage& page);
  // Writes the baseline back; logs the outcome and shows the notice on success.
  void RestorePage(const WatchedPage& page, const std::string& value, const char* logMessage);
  std::string ReadPage(const WatchedPage& page) const;

  EngineHost& host_;
  clsCryptAPI2& cipher_;
  std::string password_;
  std::array<std::string, kPageCount> baselines_;
  bool busy_ = false;
};

// The log message for an undo whose write failed with the given Windows error code.
std::string FailedMessage(const char* message, std::int32_t status);

}  // namespace quillfence
