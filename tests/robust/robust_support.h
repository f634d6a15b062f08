// Shared pieces of the robustness tests: a reproducible random source, an engine host that
// answers from it with a hard limit on questions, a watchdog that ends a hung case, and
// helpers that write the registry as hostile software would.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/place_rows.h"
#include "build_settings.h"
#include "cipher/clsCryptAPI2.h"
#include "engine/engine.h"
#include "engine/names.h"
#include "engine/record_names.h"
#include "support/sandbox.h"
#include "win/unique.h"
#include "win/text.h"

namespace quillfence::test {

// splitmix64: the same sequence on every compiler and library, unlike the standard
// distributions.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint32_t Below(std::uint32_t bound) {
    return bound == 0 ? 0 : static_cast<std::uint32_t>(Next() % bound);
  }
  bool OneIn(std::uint32_t n) { return Below(n) == 0; }
  std::string Bytes(std::size_t length) {
    std::string bytes(length, '\0');
    for (char& c : bytes) c = static_cast<char>(Next() & 0xFF);
    return bytes;
  }
  std::string Word(std::size_t length) {
    std::string word(length, 'a');
    for (char& c : word) c = static_cast<char>('a' + Below(26));
    return word;
  }
  std::string Clsid() {
    static const char kHex[] = "0123456789ABCDEF";
    std::string id = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
    for (char& c : id) {
      if (c == 'X') c = kHex[Below(16)];
    }
    return id;
  }

 private:
  std::uint64_t state_;
};

// The seed of a run: QF_SEED when set, so that a failure can be replayed, else fixed.
inline std::uint64_t BaseSeed() {
  const char* text = std::getenv("QF_SEED");
  return text ? std::strtoull(text, nullptr, 0) : 0x51F15EEDull;
}

// True when the long forms were asked for (QF_SOAK=full).
inline bool FullForm() {
  const char* text = std::getenv("QF_SOAK");
  return text && std::string(text) == "full";
}

// Thrown out of the engine when it asks more than the host allows: a loop of questions
// then ends the case instead of hanging the test.
struct TooManyQuestions {};

class FuzzHost : public EngineHost {
 public:
  FuzzHost(std::uint64_t seed, int maxQuestions) : rng_(seed), maxQuestions_(maxQuestions) {}

  struct Asked {
    bool bho;
    Page page;             // page questions
    std::string oldValue;  // page questions
    std::string newValue;  // page: the new value; BHO: the class identifier
    bool spyware;
    bool answer;
    std::size_t logAt;  // the log line that tells the outcome of the answer
  };
  std::vector<Asked> questions;
  std::vector<std::string> log;
  // Answers taken before the seeded ones, in order.
  std::deque<bool> forced;
  // Runs while a question is open, as other events would during the wait.
  std::function<void()> whileAsking;
  int successes = 0;

  bool Ask(const Question& question) override {
    const bool spyware = !question.spywareLine.empty();
    if (question.place->alert == AlertStyle::kItem) {
      if (question.items.empty()) {
        return Record({true, Page::kSearch, "", question.newValue, spyware, false, 0});
      }
      // The rest of a flood in one question: one answer for each BHO in it, as if each
      // had been asked.
      bool answer = Record({true, Page::kSearch, "", question.items.front(), spyware, false, 0});
      for (std::size_t i = 1; i < question.items.size(); ++i) {
        Asked same = questions.back();
        same.newValue = question.items[i];
        questions.push_back(same);
      }
      return answer;
    }
    Page page = Page::kSearch;
    for (Page each : {Page::kSearch, Page::kDefault, Page::kStart}) {
      if (question.place->recordName == PageRow(each).recordName) page = each;
    }
    return Record({false, page, question.oldValue, question.newValue, spyware, false, 0});
  }
  void AddLogLine(const std::string& message) override { log.push_back(message); }
  void ShowSuccess(const std::string&) override { ++successes; }
  void SetDatabaseDate(DatabaseKind, const std::string&) override {}
  void ShowMainWindow() override {}
  void ShowPartialProtection(bool) override {}

  void AllowMore(int extra) { maxQuestions_ += extra; }
  std::size_t asked() const { return questions.size(); }

 private:
  bool Record(Asked question) {
    if (static_cast<int>(questions.size()) >= maxQuestions_) throw TooManyQuestions{};
    if (whileAsking) whileAsking();
    if (!forced.empty()) {
      question.answer = forced.front();
      forced.pop_front();
    } else {
      question.answer = rng_.OneIn(2);
    }
    question.logAt = log.size();
    questions.push_back(question);
    return question.answer;
  }

  Rng rng_;
  int maxQuestions_;
};

// Ends the process when a case runs longer than its bound, naming the case: a hang then
// fails fast instead of waiting for the test runner's timeout.
class Watchdog {
 public:
  Watchdog(std::string what, std::chrono::milliseconds bound)
      : what_(std::move(what)), thread_([this, bound] {
          auto end = std::chrono::steady_clock::now() + bound;
          while (!done_) {
            if (std::chrono::steady_clock::now() > end) {
              std::fprintf(stderr, "HUNG: %s ran longer than %lld ms\n", what_.c_str(),
                           static_cast<long long>(bound.count()));
              std::fflush(stderr);
              ::TerminateProcess(::GetCurrentProcess(), 3);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        }) {}
  ~Watchdog() {
    done_ = true;
    thread_.join();
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  std::string what_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

inline double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

inline void DeleteValue(HKEY root, const std::string& key, const std::string& name) {
  UniqueHkey handle;
  if (::RegOpenKeyExA(root, key.c_str(), 0, KEY_SET_VALUE, handle.put()) != ERROR_SUCCESS) return;
  ::RegDeleteValueA(handle.get(), name.c_str());
}

inline std::string BhoPath(const std::string& clsid) {
  return std::string(kBhoKey) + "\\" + clsid;
}

// Created below the open BHO key: Wine's ANSI registry functions refuse a whole path of
// more than 260 characters, and subkey names run to 255.
inline void AddBhoSubkey(const std::string& name) {
  UniqueHkey bho;
  ASSERT_EQ(::RegCreateKeyExA(HKEY_LOCAL_MACHINE, kBhoKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              bho.put(), nullptr),
            ERROR_SUCCESS);
  CreateKey(bho.get(), name);
}

// The page as a REG_SZ, the way a program would set it.
inline void WritePage(Page page, const std::string& value) {
  SetRawValue(HKEY_CURRENT_USER, kIeMainKey, PageInfo(page).valueName, REG_SZ,
              value + std::string(1, '\0'));
}

// The page as the engine reads it: the stored bytes without the last one.
inline std::string ReadPageRaw(Page page) {
  DWORD type = 0;
  std::string bytes;
  if (!GetRawValue(HKEY_CURRENT_USER, kIeMainKey, PageInfo(page).valueName, &type, &bytes) ||
      bytes.empty()) {
    return kNone;
  }
  bytes.pop_back();
  // The raw helpers give bytes of the fixed table; the guard holds the same text as UTF-8.
  return CipherToStored(bytes);
}

}  // namespace quillfence::test
