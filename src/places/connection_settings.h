// A connection's settings as WinINet keeps them in a binary registry value, decoded from
// bytes alone and encoded back byte for byte.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

}  // namespace quillfence
