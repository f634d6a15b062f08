// The browsers' shortcuts in the folders a user starts them from. One keyed row: an item is
// a shortcut by its full path, its text its name and folder, target and arguments. A
// shortcut is watched while its target, or its icon, is a browser: a shortcut pointed at
// another program keeps the browser's icon to look the same.
//
// A tick lists the folders only after their change notifications said something in them
// changed (the change watch's, while it runs and arms these folders anyway; otherwise the
// source's own), and opens no shortcut whose size and write time are unchanged. What each
// shortcut was read as is kept in a file of the guard's own as well, so that a start opens
// only the shortcuts written since the last run.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/place_source.h"
#include "settings/folder_signals.h"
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
  // The most links of one folder tree opened besides the browsers' links read before.
  static constexpr std::size_t kMostOpened = 5000;

  // cachePath: where what was read is kept between runs (empty: nowhere).
  ShortcutSource(std::vector<ShortcutFolder> folders, std::string cachePath);
  Shape shape() const override { return Shape::kKeyed; }
  std::optional<PlaceState> Read(SourceReader& reader) const override;
  // Moves on only when a folder's notification fired since the last call (and every
  // FolderSignals::kRearmEvery-th call without).
  std::optional<PlaceStamp> Stamp(SourceReader& reader) const override;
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
  // How many times the folders were listed.
  int listed() const;
  // How many notifications the source holds armed of its own (none while the reader has
  // the change watch's numbers).
  std::size_t ownNotifications() const;

  struct Known {
    FileStamp stamp;  // with the link's ContentMark, taken when it was opened
    bool readable = false;
    LinkTarget link;  // the last one read whole

    bool operator==(const Known&) const = default;
  };
  using KnownLinks = std::map<std::string, Known>;

 private:
  void LoadKept(SourceReader& reader) const;
  void Keep(SourceReader& reader) const;

  std::vector<ShortcutFolder> folders_;
  std::string cachePath_;
  mutable std::mutex mutex_;
  mutable KnownLinks known_;
  // The change watch's numbers of the folder trees at the last read.
  mutable std::vector<std::optional<std::uint64_t>> readCounts_;
  mutable bool loaded_ = false;
  // Its own notifications, while no change watch counts the folders' changes.
  mutable std::optional<FolderSignals> signals_;
  // The change watch whose numbers the last stamp took, and those numbers.
  mutable const FolderChanges* counted_ = nullptr;
  mutable std::vector<std::optional<std::uint64_t>> counts_;
  mutable int calls_ = 0;
  mutable std::uint64_t generation_ = 0;
  mutable int opened_ = 0;
  mutable int listed_ = 0;
};

// The kept readings as the file holds them, and read back; nothing from a file that is
// not one whole (the links are then opened again).
std::string EncodeKnownLinks(const ShortcutSource::KnownLinks& links);
std::optional<ShortcutSource::KnownLinks> DecodeKnownLinks(const std::string& bytes);

}  // namespace quillfence
