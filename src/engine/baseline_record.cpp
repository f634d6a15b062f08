// The stored baseline record: three enciphered pages, the enciphered BHO list with its
// count, and the flag that says a baseline was saved.
#include "cipher/clsCryptAPI2.h"
#include "engine/engine.h"
#include "engine/record_names.h"
#include "settings/modRegistry.h"
#include "win/text.h"

namespace quillfence {

namespace {

// The value names are bytes chosen for the first build; as names of the wide registry
// functions they go through the same fixed table as cipher text, which keeps them what a
// Western system has always stored.
std::string ValueName(const char* bytes) {
  return CipherToStored(bytes);
}

std::string StoredPageValueName(Page page) {
  switch (page) {
    case Page::kSearch:
      return ValueName(kSavedSearchPageValue);
    case Page::kDefault:
      return ValueName(kSavedDefaultPageValue);
    case Page::kStart:
      return ValueName(kSavedStartPageValue);
  }
  return ValueName(kSavedSearchPageValue);
}

// Plain text is enciphered as its UTF-8 bytes (ASCII exactly as always); the cipher
// bytes are stored as text through the fixed table.
std::string Sealed(clsCryptAPI2& cipher, const std::string& text, const std::string& password) {
  return CipherToStored(cipher.EncryptString(text, password));
}

std::string Opened(clsCryptAPI2& cipher, const std::string& stored, const std::string& password) {
  return Utf8OrWindows1252(cipher.DecryptString(StoredToCipher(stored), password));
}

}  // namespace

void Engine::SaveBaseline() {
  WriteSetting("HKCU", kSettingsKey, ValueName(kBaselineSavedValue), "B", true);
  for (const WatchedPage& page : kWatchedPages) {
    WriteSetting("HKCU", kSettingsKey, StoredPageValueName(page.page), "S",
                 Sealed(cipher_, Baseline(page.page), password_));
  }
  WriteSetting("HKCU", kSettingsKey, ValueName(kSavedBhoCountValue), "S",
               std::to_string(BHOListOld.size()));
  for (std::size_t i = 0; i < BHOListOld.size(); ++i) {
    WriteSetting("HKCU", kSettingsKey, std::to_string(i), "S",
                 Sealed(cipher_, BHOListOld[i], password_));
  }
  // The 32-bit view's list follows, under names of its own, so that the record stays
  // what an older build reads.
  WriteSetting("HKCU", kSettingsKey, ValueName(kSavedBho32CountValue), "S",
               std::to_string(BHOListOld32.size()));
  for (std::size_t i = 0; i < BHOListOld32.size(); ++i) {
    WriteSetting("HKCU", kSettingsKey, ValueName(kSavedBho32EntryPrefix) + std::to_string(i), "S",
                 Sealed(cipher_, BHOListOld32[i], password_));
  }
  // The places beyond IE follow under names of their own, which a record of an earlier
  // build does not have; while they are not watched the record says so.
  // Their names and cipher text take the same fixed table as the rest of the record.
  WriteSetting("HKCU", kSettingsKey, ValueName(kSavedPoliciesValue), "B", watchPolicies_);
  if (!watchPolicies_) return;
  const auto& table = WatchedPlaces();
  for (std::size_t row = 0; row < table.size(); ++row) {
    if (table[row].group != PlaceGroup::kBrowserPolicy) continue;
    WriteSetting("HKCU", kSettingsKey, ValueName(table[row].recordName.c_str()), "S",
                 Sealed(cipher_, EncodeState(table[row], placeBaselines_[row]), password_));
  }
}

StoredRecord Engine::ReadStoredRecord() {
  StoredRecord record;
  record.saved = ReadBool("HKCU", kSettingsKey, ValueName(kBaselineSavedValue), false);
  for (const WatchedPage& page : kWatchedPages) {
    std::string text = ReadText("HKCU", kSettingsKey, StoredPageValueName(page.page), kNone);
    if (!text.empty()) {
      record.pages[static_cast<std::size_t>(page.page)] = Opened(cipher_, text, password_);
    }
  }
  std::int32_t count = ParseStoredCount(
      ReadText("HKCU", kSettingsKey, ValueName(kSavedBhoCountValue), "0"), kMaxStoredBhos);
  for (std::int32_t i = 0; i < count; ++i) {
    std::string text = ReadText("HKCU", kSettingsKey, std::to_string(i), kNone);
    if (!text.empty()) record.bhos.push_back(Opened(cipher_, text, password_));
  }
  // The same reading rules for the 32-bit list, which a record of an older build lacks.
  SettingValue countText;
  if (ReadSetting("HKCU", kSettingsKey, ValueName(kSavedBho32CountValue), "S", std::string("0"),
                  countText) == kStatusDone) {
    std::int32_t count32 = ParseStoredCount(SettingAsText(countText).value_or("0"), kMaxStoredBhos);
    record.bhos32.emplace();
    for (std::int32_t i = 0; i < count32; ++i) {
      std::string text = ReadText("HKCU", kSettingsKey,
                                  ValueName(kSavedBho32EntryPrefix) + std::to_string(i), kNone);
      if (!text.empty()) record.bhos32->push_back(Opened(cipher_, text, password_));
    }
  }
  const auto& table = WatchedPlaces();
  record.places.resize(table.size());
  record.placesSaved = ReadBool("HKCU", kSettingsKey, ValueName(kSavedPoliciesValue), false);
  if (!record.placesSaved) return record;
  for (std::size_t row = 0; row < table.size(); ++row) {
    if (table[row].group != PlaceGroup::kBrowserPolicy) continue;
    // An empty or missing entry, like an empty stored page, is not compared.
    std::string text = ReadText("HKCU", kSettingsKey, ValueName(table[row].recordName.c_str()), "");
    if (text.empty()) continue;
    // These entries were never written by a build that stored Windows-1252 text, so the
    // deciphered bytes are the UTF-8 they were made from.
    record.places[row] =
        DecodeState(table[row], cipher_.DecryptString(StoredToCipher(text), password_));
  }
  return record;
}

}  // namespace quillfence
