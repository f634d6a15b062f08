// The add-ons of Firefox's profiles (those profiles.ini lists): the extensions each
// profile's extensions.json lists, and the files side-loaded into its "extensions" folder
// (an .xpi file or a folder per add-on identifier). Two keyed places, an item per profile
// and add-on: the add-ons the user installed, whose undo Firefox does in its add-ons page,
// and the side-loaded ones, whose file the guard removes while Firefox does not run with
// the profile. The search engine and home page an add-on brings are in its packed file,
// which is not unpacked: the alert shows what extensions.json says.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "places/browser_profiles.h"
#include "engine/place_source.h"

namespace quillfence {

// An add-on of a profile as the places show it.
struct FirefoxAddon {
  std::string id;
  std::string text;  // the item text
  bool sideLoaded = false;
  // Its parts as read, for the alert's fields.
  std::string name, version, origin, state;
};

// The add-ons of one profile from its extensions.json text (may be empty: none) and the
// names in its extensions folder; nullopt when the text is not JSON or passes a limit. An
// add-on is named in the first of the languages that it has a name for ("en-US" takes a
// name for "en" too), else in its default locale.
std::optional<std::vector<FirefoxAddon>> FirefoxAddons(
    const std::string& extensionsJson, const std::vector<std::string>& files,
    const std::vector<std::string>& languages = {});

class FirefoxExtensionsSource : public Source {
 public:
  // sideLoaded: the place of the side-loaded add-ons, else of those the user installed.
  FirefoxExtensionsSource(const ProfileBrowser& browser, ProfileRoots roots, bool sideLoaded);

  Shape shape() const override { return Shape::kKeyed; }
  std::optional<PlaceState> Read(SourceReader& reader) const override;
  std::string Name() const override {
    return std::string(browser_.name) + (sideLoaded_ ? "'s side-loaded add-ons" : "'s add-ons") +
           " in its profiles";
  }
  void Describe(PlaceChange& change, const PlaceState& baseline,
                const PlaceState& current) const override;
  std::int32_t Undo(const PlaceChange& change) const override;
  bool Removes(const PlaceChange& change) const override { return change.itemAdded; }
  // A side-loaded file waits while Firefox runs with its profile; an add-on handed to
  // Firefox's own page is not asked about again in this run.
  bool Busy(const PlaceChange& change) const override;
  bool Asks(const PlaceChange& change) const override;
  std::vector<WatchedFolder> WatchFolders() const override;

 private:
  struct Profile {
    std::vector<FileStamp> stamps;
    std::vector<FirefoxAddon> addons;
  };
  // The profile's folder of the item's profile name; empty when it is gone.
  std::string FolderOf(const std::string& profileName) const;
  bool Running(const std::string& folder) const;

  const ProfileBrowser& browser_;
  ProfileRoots roots_;
  bool sideLoaded_;
  mutable std::map<std::string, Profile> known_;
  mutable std::map<std::string, std::vector<FileStamp>> failed_;
};

}  // namespace quillfence
