// The registry doors through which extensions come into a browser without the user's
// store: a Chromium browser's external extensions (a subkey per identifier holding
// update_url, or path and version), Firefox's registry extensions (a value per add-on,
// named by its identifier, whose data is the path of its file or folder) and the native
// messaging hosts (a subkey per host whose default value names a JSON manifest, which
// names the program an extension may start). Each door in one hive and view is a keyed
// place: an item per entry, its text a canonical line of the values the browser reads.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/place_source.h"

namespace quillfence {

enum class DoorKind { kExternalExtensions, kFirefoxRegistry, kNativeMessaging };

class RegistryDoorSource : public Source {
 public:
  RegistryDoorSource(RegistryLocation key, DoorKind kind);

  const RegistryLocation& key() const { return key_; }
  DoorKind kind() const { return kind_; }

  Shape shape() const override { return Shape::kKeyed; }
  std::optional<PlaceState> Read(SourceReader& reader) const override;
  std::string Name() const override { return LocationName(key_); }
  void Describe(PlaceChange& change, const PlaceState& baseline,
                const PlaceState& current) const override;
  // An entry that was not there is deleted in its own view; one that changed or went is
  // written back as it was accepted.
  std::int32_t Undo(const PlaceChange& change) const override;
  std::vector<WatchedKey> Watch() const override;

 private:
  std::string ProgramText(SourceReader& reader, const std::string& manifest) const;

  RegistryLocation key_;
  DoorKind kind_;
  // The program each manifest last named when it could be read: a manifest that cannot
  // be read now (being written) keeps it.
  mutable std::map<std::string, std::string> programs_;
};

// The values of an external extension entry as its item text: "update_url=...", then
// "path=..." and "version=...", those present, joined by "; ". Empty when none is present
// (the browser ignores such an entry).
std::string ExternalEntryText(const std::vector<NamedValue>& values);
// The fields back from such a text, by name; nullopt for a field it does not hold.
std::optional<std::string> EntryField(const std::string& text, const std::string& name);

// The program a native messaging manifest names ("path"), made absolute against the
// manifest's folder; nullopt when the text is not such a manifest.
std::optional<std::string> NativeHostProgram(const std::string& manifestText,
                                             const std::string& manifestPath);

}  // namespace quillfence
