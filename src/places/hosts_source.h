// The hosts file: which address a name goes to before any name server is asked. One keyed
// row: an item is a host name, its text every line that names it, in the file's order, as
// the address and the name ("127.0.0.1 localhost, ::1 localhost"), so that a name sent
// elsewhere, or given one more line, is one question showing the old lines and the new.
// An undo edits the file as it is now, line by line: the lines of the names at stake
// alone change (a line the answer does not concern stays as written, in its place), and
// comments, encoding and line ends are kept. A hosts file that was deleted is made again
// from the accepted lines alone.
#pragma once

#include <string>
#include <vector>

#include "engine/place_source.h"
#include "places/hosts_text.h"

namespace quillfence {

class HostsSource : public Source {
 public:
  explicit HostsSource(std::string hostsPath);
  Shape shape() const override { return Shape::kKeyed; }
  std::optional<PlaceState> Read(SourceReader& reader) const override;
  std::string Name() const override;
  void Describe(PlaceChange& change, const PlaceState& baseline,
                const PlaceState& current) const override;
  std::int32_t Undo(const PlaceChange& change) const override;
  std::vector<std::int32_t> UndoAll(const std::vector<PlaceChange>& changes) const override;
  bool Busy(const PlaceChange& change) const override;
  std::vector<WatchedFolder> WatchFolders() const override;

 private:
  std::string path_;
};

// The largest hosts file read; one past it is unreadable (the last good state stays).
inline constexpr std::uint64_t kHostsMaxBytes = 32u << 20;

}  // namespace quillfence
