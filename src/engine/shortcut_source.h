// The browsers' shortcuts in the folders a user starts them from. One keyed row: an item is
// a shortcut by its full path, its text its name and folder, target and arguments. A
// shortcut is watched while its target, or its icon, is a browser: a shortcut pointed at
// another program keeps the browser's icon to look the same. A tick lists the folders
// (one listing each) and opens no shortcut whose size and write time are unchanged.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine/place_source.h"
#include "settings/shell_link.h"

namespace quillfence {

// Whether a program's path is one of the browsers' (by its file name).
bool IsBrowserProgram(const std::string& path);

// A shortcut's item text and what it is read back as.
std::string ShortcutText(const std::string& path, const std::string& target,
                         const std::string& arguments);
bool ParseShortcutText(const std::string& text, std::string& target, std::string& arguments);

// The web addresses among a shortcut's arguments.
std::vector<std::string> UrlsIn(const std::string& arguments);

class ShortcutSource : public Source {
 public:
  explicit ShortcutSource(std::vector<ShortcutFolder> folders);
  Shape shape() const override { return Shape::kKeyed; }
  std::optional<PlaceState> Read(SourceReader& reader) const override;
  std::string Name() const override;
  void Describe(PlaceChange& change, const PlaceState& baseline,
                const PlaceState& current) const override;
  // A new browser shortcut without arguments is an install, and a shortcut deleted is no
  // hijack: neither is asked about.
  bool Asks(const PlaceChange& change) const override;
  std::int32_t Undo(const PlaceChange& change) const override;
  std::vector<WatchedFolder> WatchFolders() const override;

  // How many times a shortcut was opened (for the tests and figures that prove a tick
  // opens none).
  int opened() const;

 private:
  struct Known {
    FileStamp stamp;
    bool readable = false;
    LinkTarget link;  // the last one read whole
  };
  std::vector<ShortcutFolder> folders_;
  mutable std::mutex mutex_;
  mutable std::map<std::string, Known> known_;
  mutable int opened_ = 0;
};

}  // namespace quillfence
