// Firefox's default search engine in each profile: search.json.mozlz4, chosen by
// metaData.defaultEngineId with a verification hash that Firefox checks. The guard never
// computes that hash: every state of the file it reads is kept as a copy, and an undo puts
// the copy of the accepted state back whole (through a temporary file and a rename, while
// Firefox does not run with the profile). One keyed item per profile:
// "<profile>\x1fsearch.json.mozlz4\x1fdefault search engine", its text the engine's name
// and search address.
#pragma once

#include <string>
#include <vector>

#include "places/browser_profiles.h"
#include "engine/watched_place.h"

namespace quillfence {

// The default engine a search.json text names, as "<name> - <search address>" (or its
// identifier when the file does not describe it); nothing when the text is not one. An
// engine of Firefox's own (which the file lists by name only) is "<name> (built in)", or
// "<name> (the built-in default)" when it is the one Firefox chooses for the profile
// itself (metaData.appDefaultEngineId, also when the file names no default).
std::optional<std::string> DefaultSearchEngine(const std::string& json);
// The text a search.json text would have with Firefox's own choice of engine: nothing when
// the text names no built-in default.
std::optional<std::string> BuiltInDefaultEngine(const std::string& json);
// Whether an engine text is Firefox's own default: never a question.
bool IsBuiltInDefaultEngine(const std::string& text);

class FirefoxSearchSource : public Source {
 public:
  FirefoxSearchSource(const ProfileBrowser& browser, ProfileRoots roots);

  Shape shape() const override { return Shape::kKeyed; }
  std::optional<PlaceState> Read(SourceReader& reader) const override;
  std::string Name() const override {
    return std::string(browser_.name) + "'s search engine in its profiles";
  }
  void Describe(PlaceChange& change, const PlaceState& baseline,
                const PlaceState& current) const override;
  std::int32_t Undo(const PlaceChange& change) const override;
  bool Busy(const PlaceChange& change) const override;
  // The profile's own default engine, as a new profile or Firefox's reset leaves it, is not
  // asked about; a change away from it is.
  bool Asks(const PlaceChange& change) const override {
    return !IsBuiltInDefaultEngine(change.newValue);
  }
  std::vector<WatchedFolder> WatchFolders() const override;

  // Where the copy of a profile's file in a state is kept.
  std::string CopyPath(const std::string& profileFolder, const std::string& state) const;

 private:
  std::string FolderOf(const std::string& profile) const;

  const ProfileBrowser& browser_;
  ProfileRoots roots_;
  // The key the copies are sealed with, as the last read was given it (a read comes
  // before every question, and so before every undo).
  mutable std::string sealKey_;
};

}  // namespace quillfence
