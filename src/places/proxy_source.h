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

namespace quillfence {

// A connection's settings as WinINet stores them: version, a counter it raises at every
// write, the flags, then three length-prefixed strings; anything after them (what
// auto-detection found) is kept as it is.
struct ConnectionSettings {
  static constexpr std::uint32_t kDirect = 1, kProxy = 2, kPacUrl = 4, kAutoDetect = 8;
  std::uint32_t version = 0x46;
  std::uint32_t counter = 0;
  std::uint32_t flags = kDirect;
  std::string proxy;
  std::string bypass;
  std::string pacUrl;
  std::string tail;
};

// nullopt for bytes that are not such settings (short, or a length past the end).
std::optional<ConnectionSettings> DecodeConnectionSettings(const std::string& bytes);
std::string EncodeConnectionSettings(const ConnectionSettings& settings);

// What the settings mean, as the alert shows them: the flags in words, then the proxy,
// its bypass list and the PAC script's URL. Read back by ParseConnectionText.
std::string ConnectionText(const ConnectionSettings& settings);
std::optional<ConnectionSettings> ParseConnectionText(const std::string& text);

// Whether a proxy server text ("host:port", or "http=host:port;https=...") names this
// computer: the usual way an ad injector reads and changes the pages.
bool IsLoopbackProxy(const std::string& proxy);

inline constexpr char kLoopbackProxyNote[] =
    "The proxy is on this computer: that is how ad injectors read and change your pages.";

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
