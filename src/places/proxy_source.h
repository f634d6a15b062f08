// The proxy a program that asks WinINet goes through: the Internet Settings values
// (ProxyEnable, ProxyServer, ProxyOverride, AutoConfigURL), every connection's binary
// settings below Connections, and on the machine the policy that makes them per user or
// per machine. One keyed row per root: an item is one value, its text what the value
// means (the connection settings decoded), compared alone, and its bytes kept beside it; an
// undo writes the accepted bytes back exactly and tells WinINet. A value that cannot be
// decoded is that item alone that cannot be read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "engine/place_source.h"
#include "places/connection_settings.h"

namespace quillfence {

class ProxySource : public Source {
 public:
  explicit ProxySource(RegistryRoot root);
  Shape shape() const override { return Shape::kKeyed; }
  std::optional<PlaceState> Read(SourceReader& reader) const override;
  std::string Name() const override;
  void Describe(PlaceChange& change, const PlaceState& baseline,
                const PlaceState& current) const override;
  std::int32_t Undo(const PlaceChange& change) const override;
  bool ComparesTextOnly() const override { return true; }
  std::vector<WatchedKey> Watch() const override;

 private:
  RegistryRoot root_;
  RegistryLocation settings_;
  RegistryLocation connections_;
  RegistryLocation policy_;
};

}  // namespace quillfence
