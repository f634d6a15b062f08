// The registry as a watched place: a value, a numbered list of values, or a key's subkeys,
// read and undone through the settings store and the key enumerator.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/place_source.h"
#include "places/extensions.h"
#include "settings/registry_location.h"

namespace quillfence {

// The kinds of registry place.
enum class PlaceKind {
  kStoreText,          // a text value read and written as the settings store does it
  kText,               // a text value, compared as a whole
  kNumber,             // a DWORD value, compared as its decimal text
  kExtensionSettings,  // a JSON text value; the extensions it forces are shown
  kList,               // a key whose values "1", "2", ... are the items
  kExtensionList,      // a list whose items are extensions, "<id>;<update URL>"
  kSubkeys,            // a key whose subkey names are the items (the BHOs)
};

class RegistrySource : public Source {
 public:
  struct Options {
    // The key's changes wake a check (its values, or for kSubkeys its subkey names).
    bool watched = false;
    // The items of an extension list are the places to fetch from, not "<id>;<URL>".
    bool itemsAreUrls = false;
  };
  RegistrySource(RegistryLocation key, std::string value, PlaceKind kind, Options options);

  const RegistryLocation& key() const { return key_; }
  const std::string& value() const { return value_; }
  PlaceKind kind() const { return kind_; }

  Shape shape() const override;
  std::optional<PlaceState> Read(SourceReader& reader) const override;
  std::string Name() const override;
  PlaceState Missing() const override;
  void Describe(PlaceChange& change, const PlaceState& baseline,
                const PlaceState& current) const override;
  std::optional<PlaceStamp> Stamp(SourceReader& reader) const override;
  std::int32_t Undo(const PlaceChange& change) const override;
  std::vector<std::int32_t> UndoAll(const std::vector<PlaceChange>& changes) const override;
  bool Removes(const PlaceChange& change) const override;
  void ItemDetails(const PlaceChange& change, std::string& progId,
                   std::string& location) const override;
  std::vector<WatchedKey> Watch() const override;

 private:
  bool IsList() const { return kind_ == PlaceKind::kList || kind_ == PlaceKind::kExtensionList; }
  std::vector<std::int32_t> UndoListItems(const std::vector<PlaceChange>& changes) const;

  RegistryLocation key_;
  std::string value_;
  PlaceKind kind_;
  Options options_;
};

// What an extension question shows about the extensions: identifier and update URL each.
std::string DescribeExtensions(const std::vector<ForcedExtension>& extensions);

}  // namespace quillfence
