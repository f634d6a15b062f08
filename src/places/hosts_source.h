// The hosts file: which address a name goes to before any name server is asked. One keyed
// row: an item is a host name, its text the address and the name as a line of the file
// ("203.0.113.5 bank.example"), so that a name sent elsewhere is one question showing the
// old line and the new. An undo edits the file as it is now (the name taken off the
// line that holds it, the old line put back), keeping its comments, encoding and line
// ends; a copy of what the guard wrote is kept in its own folder and is what a hosts file
// that was deleted or cannot be decoded is rebuilt from.
#pragma once

#include <string>
#include <vector>

#include "engine/place_source.h"

namespace quillfence {

// The hosts file's bytes as UTF-8 text: UTF-16 (either order, with its mark, or little
// endian without one), UTF-8 with or without its mark, otherwise Windows-1252.
std::string HostsText(const std::string& bytes);

// The entries of a hosts file's text, by host name (lower case), the first line of a
// name counting.
std::vector<NamedValue> HostsEntries(const std::string& text);

class HostsSource : public Source {
 public:
  HostsSource(std::string hostsPath, std::string acceptedPath);
  Shape shape() const override { return Shape::kKeyed; }
  std::optional<PlaceState> Read(SourceReader& reader) const override;
  std::string Name() const override;
  void Describe(PlaceChange& change, const PlaceState& baseline,
                const PlaceState& current) const override;
  std::int32_t Undo(const PlaceChange& change) const override;
  std::vector<WatchedFolder> WatchFolders() const override;

  const std::string& acceptedPath() const { return accepted_; }

 private:
  std::string path_;
  std::string accepted_;
};

// The largest hosts file read; one past it is unreadable (the last good state stays).
inline constexpr std::uint64_t kHostsMaxBytes = 32u << 20;

}  // namespace quillfence
