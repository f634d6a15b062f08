// Reading and writing the stored baseline record, each through one opening of its key.
#include "engine/stored_record.h"

#include "cipher/clsCryptAPI2.h"
#include "engine/place_watch.h"
#include "engine/record_names.h"
#include "engine/watched_place.h"
#include "settings/modRegistry.h"
#include "win/strings.h"
#include "win/text.h"

namespace quillfence {

namespace {

// The value names are bytes chosen for the first build; as names of the wide registry
// functions they go through the same fixed table as cipher text, which keeps them what a
// Western system has always stored.
std::string ValueName(const std::string& bytes) {
  return CipherToStored(bytes);
}

// Plain text is enciphered as its UTF-8 bytes (ASCII exactly as always); the cipher
// bytes are stored as text through the fixed table.
std::string Sealed(clsCryptAPI2& cipher, const std::string& text, const std::string& password) {
  return CipherToStored(cipher.EncryptString(text, password));
}

// Texts of the pages and BHO lists may have been stored by a build that enciphered
// Windows-1252 bytes.
std::string Opened(clsCryptAPI2& cipher, const std::string& stored, const std::string& password) {
  return Utf8OrWindows1252(cipher.DecryptString(StoredToCipher(stored), password));
}

// The policies' entries are present only where the record says so; those of the other
// switchable groups are present where they were written.
bool Switchable(const WatchedPlace& place) {
  return place.group == PlaceGroup::kBrowserPolicy;
}

bool Always(const WatchedPlace& place) {
  return place.group == PlaceGroup::kInternetExplorer;
}

}  // namespace

RegistryLocation RecordKey() {
  return {RegistryRoot::kCurrentUser, kSettingsKey, RegistryView::kDefault};
}

bool RecordPresent(SourceReader& reader) {
  SettingValue flag;
  const std::int32_t status = reader.Key(RecordKey()).Use([&](const RegistryKey& key) {
    return ReadKeySetting(key, ValueName(kBaselineSavedValue), "B", false, flag);
  });
  if (status == kNotFound) return false;
  return status != kStatusDone || SettingAsBool(flag).value_or(false);
}

std::int32_t WriteStoredRecord(const std::vector<WatchedPlace>& table,
                               const std::vector<const PlaceState*>& states, bool policiesWatched,
                               const RecordSeal& seal) {
  clsCryptAPI2& cipher = seal.cipher;
  const std::string& password = seal.password;
  SettingsSession key(RecordKey(), SettingsSession::Mode::kWrite);
  // Every entry is tried even after one failed; the first failure is the answer.
  std::int32_t status = key.status();
  auto put = [&](const std::string& name, const std::string& type, const SettingValue& value) {
    std::int32_t written = key.Write(name, type, value);
    if (status == kStatusDone) status = written;
  };
  auto write = [&](const WatchedPlace& place, const PlaceState& state) {
    switch (place.record) {
      case RecordForm::kSealedText:
        put(ValueName(place.recordName), "S", Sealed(cipher, state.text, password));
        break;
      case RecordForm::kCountedList:
        put(ValueName(place.recordName), "S", std::to_string(state.items.size()));
        for (std::size_t i = 0; i < state.items.size(); ++i) {
          put(ValueName(place.recordEntryPrefix) + std::to_string(i), "S",
              Sealed(cipher, state.items[i].text, password));
        }
        break;
      case RecordForm::kEncoded:
        put(ValueName(place.recordName), "S", Sealed(cipher, EncodeState(place, state), password));
        break;
    }
  };
  if (key.status() == kStatusDone) {
    put(ValueName(kBaselineSavedValue), "B", true);
    for (std::size_t row = 0; row < table.size(); ++row) {
      if (Always(table[row]) && states[row]) write(table[row], *states[row]);
    }
    // The policies follow under names of their own, which a record of an earlier build
    // does not have; while they are not watched the record says so.
    put(ValueName(kSavedPoliciesValue), "B", policiesWatched);
    // The rows of a group that is not watched keep the entries they have: their baselines
    // were not read.
    for (std::size_t row = 0; row < table.size(); ++row) {
      if (!Always(table[row]) && states[row]) write(table[row], *states[row]);
    }
  }
  return status;
}

StoredRecord ReadStoredRecord(const std::vector<WatchedPlace>& table, const RecordSeal& seal) {
  clsCryptAPI2& cipher = seal.cipher;
  const std::string& password = seal.password;
  const SettingsSession key(RecordKey(), SettingsSession::Mode::kRead);
  StoredRecord record;
  record.table = &table;
  record.rows.resize(table.size());
  record.saved = key.ReadBool(ValueName(kBaselineSavedValue), false);
  record.policiesSaved = key.ReadBool(ValueName(kSavedPoliciesValue), false);
  for (std::size_t row = 0; row < table.size(); ++row) {
    const WatchedPlace& place = table[row];
    if (Switchable(place) && !record.policiesSaved) continue;
    std::optional<PlaceState>& entry = record.rows[row];
    switch (place.record) {
      case RecordForm::kSealedText: {
        // An empty stored text is not compared; a missing one reads as "<none>".
        std::string text = key.ReadText(ValueName(place.recordName), kNone);
        if (!text.empty()) entry = PlaceState{Opened(cipher, text, password), {}, {}};
        break;
      }
      case RecordForm::kCountedList: {
        SettingValue countText;
        if (key.Read(ValueName(place.recordName), "S", std::string("0"), countText) !=
            kStatusDone) {
          break;
        }
        std::int32_t count =
            ParseStoredCount(SettingAsText(countText).value_or("0"), kMaxStoredBhos);
        entry.emplace();
        for (std::int32_t i = 0; i < count; ++i) {
          std::string text =
              key.ReadText(ValueName(place.recordEntryPrefix) + std::to_string(i), kNone);
          if (text.empty()) continue;
          std::string name = Opened(cipher, text, password);
          entry->items.push_back({name, name});
        }
        break;
      }
      case RecordForm::kEncoded: {
        // An empty or missing entry, like an empty stored page, is not compared.
        std::string text = key.ReadText(ValueName(place.recordName), "");
        if (text.empty()) break;
        // These entries were never written by a build that stored Windows-1252 text, so
        // the deciphered bytes are the UTF-8 they were made from.
        entry = DecodeState(place, cipher.DecryptString(StoredToCipher(text), password));
        break;
      }
    }
  }
  return record;
}

}  // namespace quillfence
