// The stored baseline record: three enciphered pages, the enciphered BHO list with its
// count, and the flag that says a baseline was saved.
#include "cipher/clsCryptAPI2.h"
#include "engine/engine.h"
#include "engine/record_names.h"
#include "settings/modRegistry.h"
#include "win/strings.h"

namespace quillfence {

std::int32_t ParseStoredCount(const std::string& text, std::int32_t bound) {
  std::optional<std::int32_t> count = ParseInt32(text);
  if (!count || *count < 0 || *count > bound) return 0;
  return *count;
}

namespace {

const char* StoredPageValueName(Page page) {
  switch (page) {
    case Page::kSearch:
      return kSavedSearchPageValue;
    case Page::kDefault:
      return kSavedDefaultPageValue;
    case Page::kStart:
      return kSavedStartPageValue;
  }
  return kSavedSearchPageValue;
}

}  // namespace

void Engine::SaveBaseline() {
  WriteSetting("HKCU", kSettingsKey, kBaselineSavedValue, "B", true);
  for (const WatchedPage& page : kWatchedPages) {
    WriteSetting("HKCU", kSettingsKey, StoredPageValueName(page.page), "S",
                 cipher_.EncryptString(Baseline(page.page), password_));
  }
  WriteSetting("HKCU", kSettingsKey, kSavedBhoCountValue, "S", std::to_string(BHOListOld.size()));
  for (std::size_t i = 0; i < BHOListOld.size(); ++i) {
    WriteSetting("HKCU", kSettingsKey, std::to_string(i), "S",
                 cipher_.EncryptString(BHOListOld[i], password_));
  }
}

StoredRecord Engine::ReadStoredRecord() {
  StoredRecord record;
  record.saved = ReadBool("HKCU", kSettingsKey, kBaselineSavedValue, false);
  for (const WatchedPage& page : kWatchedPages) {
    std::string text = ReadText("HKCU", kSettingsKey, StoredPageValueName(page.page), kNone);
    if (!text.empty()) {
      record.pages[static_cast<std::size_t>(page.page)] = cipher_.DecryptString(text, password_);
    }
  }
  std::int32_t count =
      ParseStoredCount(ReadText("HKCU", kSettingsKey, kSavedBhoCountValue, "0"), kMaxStoredBhos);
  for (std::int32_t i = 0; i < count; ++i) {
    std::string text = ReadText("HKCU", kSettingsKey, std::to_string(i), kNone);
    if (!text.empty()) record.bhos.push_back(cipher_.DecryptString(text, password_));
  }
  return record;
}

}  // namespace quillfence
