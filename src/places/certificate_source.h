// The current user's trusted root certificates. One keyed row: an item is a certificate
// by its SHA-1 thumbprint, its text what the user can tell it by (subject, issuer,
// validity, thumbprint). An undo of added ones deletes them from the store by their
// thumbprints, all of one answer at once, on a thread of its own (a flood is thousands);
// one that was removed cannot be put back (its bytes are not kept), so its undo fails and
// says so.
#pragma once

#include "engine/place_source.h"

namespace quillfence {

class CertificateSource : public Source {
 public:
  Shape shape() const override { return Shape::kKeyed; }
  std::optional<PlaceState> Read(SourceReader& reader) const override;
  std::string Name() const override;
  void Describe(PlaceChange& change, const PlaceState& baseline,
                const PlaceState& current) const override;
  std::int32_t Undo(const PlaceChange& change) const override;
  std::vector<std::int32_t> UndoAll(const std::vector<PlaceChange>& changes) const override;
  bool UndoesInBackground() const override { return true; }
  std::vector<WatchedKey> Watch() const override;
};

// Not supported: the undo of a certificate that was removed.
inline constexpr std::int32_t kCannotPutBack = 50;

}  // namespace quillfence
