// Finds a row of the table of watched places by where it points or by its record name, for
// the tests that drive one place, names the registry place behind a row, and reads and
// sets the baselines and stored entries of the IE pages' and BHO keys' rows.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "places/registry_source.h"
#include "places/watched_places.h"

namespace quillfence::test {

inline const RegistrySource& RegistryOf(const WatchedPlace& place) {
  const auto* registry = dynamic_cast<const RegistrySource*>(place.source.get());
  if (!registry) ADD_FAILURE() << place.recordName << " is no registry place";
  return *registry;
}
inline bool IsRegistryPlace(const WatchedPlace& place) {
  return dynamic_cast<const RegistrySource*>(place.source.get()) != nullptr;
}
inline RegistryRoot RootOf(const WatchedPlace& place) {
  return RegistryOf(place).key().root;
}
inline const std::string& KeyOf(const WatchedPlace& place) {
  return RegistryOf(place).key().path;
}
inline const std::string& ValueOf(const WatchedPlace& place) {
  return RegistryOf(place).value();
}
inline PlaceKind KindOf(const WatchedPlace& place) {
  return RegistryOf(place).kind();
}
inline bool IsList(const WatchedPlace& place) {
  return place.shape() != Shape::kValue;
}

inline std::size_t Row(RegistryRoot root, const std::string& key, const std::string& value) {
  const auto& table = WatchedPlaces();
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (RootOf(table[i]) == root && KeyOf(table[i]) == key && ValueOf(table[i]) == value) return i;
  }
  ADD_FAILURE() << "no row " << key << " " << value;
  return 0;
}

// The row of a table whose record entry has this name.
inline std::size_t RowNamed(const std::vector<WatchedPlace>& table, const std::string& recordName) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].recordName == recordName) return i;
  }
  ADD_FAILURE() << "no row named " << recordName;
  return 0;
}

inline std::size_t PageRowOf(const Engine& engine, Page page) {
  return RowNamed(engine.table(), PageRow(page).recordName);
}
inline std::size_t BhoRowOf(const Engine& engine, RegistryView view) {
  return RowNamed(engine.table(), BhoRow(view).recordName);
}

inline const std::string& PageBaseline(const Engine& engine, Page page) {
  return engine.PlaceBaseline(PageRowOf(engine, page)).text;
}
inline void SetPageBaseline(Engine& engine, Page page, std::string text) {
  const std::size_t row = PageRowOf(engine, page);
  PlaceState state = engine.PlaceBaseline(row);
  state.text = std::move(text);
  engine.SetPlaceBaseline(row, std::move(state));
}

inline std::vector<std::string> ItemTexts(const PlaceState& state) {
  std::vector<std::string> texts;
  for (const NamedValue& item : state.items) texts.push_back(item.text);
  return texts;
}
inline std::vector<std::string> AcceptedBhos(const Engine& engine, RegistryView view) {
  return ItemTexts(engine.PlaceBaseline(BhoRowOf(engine, view)));
}
inline void SetAcceptedBhos(Engine& engine, RegistryView view,
                            const std::vector<std::string>& names) {
  const std::size_t row = BhoRowOf(engine, view);
  PlaceState state = engine.PlaceBaseline(row);
  state.items.clear();
  for (const std::string& name : names) state.items.push_back({name, name});
  engine.SetPlaceBaseline(row, std::move(state));
}

// A stored record's entry of a row, when the record holds one.
inline const std::optional<PlaceState>* StoredEntry(const StoredRecord& record,
                                                    const std::string& recordName) {
  if (!record.table) return nullptr;
  for (std::size_t row = 0; row < record.table->size() && row < record.rows.size(); ++row) {
    if ((*record.table)[row].recordName == recordName) return &record.rows[row];
  }
  return nullptr;
}
inline std::optional<std::string> StoredPage(const StoredRecord& record, Page page) {
  const std::optional<PlaceState>* entry = StoredEntry(record, PageRow(page).recordName);
  if (!entry || !*entry) return std::nullopt;
  return (*entry)->text;
}
inline std::vector<std::string> StoredBhos(const StoredRecord& record) {
  const std::optional<PlaceState>* entry =
      StoredEntry(record, BhoRow(RegistryView::k64Bit).recordName);
  if (!entry || !*entry) return {};
  return ItemTexts(**entry);
}
// Empty for a record written before the 32-bit view was watched.
inline std::optional<std::vector<std::string>> StoredBhos32(const StoredRecord& record) {
  const std::optional<PlaceState>* entry =
      StoredEntry(record, BhoRow(RegistryView::k32Bit).recordName);
  if (!entry || !*entry) return std::nullopt;
  return ItemTexts(**entry);
}

}  // namespace quillfence::test
