// WinINet's connection settings: decoded from the bytes of a value and made again, and the
// text that shows what they mean, read back for an undo. No registry here: the proxy
// source reads and writes the values.
#include "places/connection_settings.h"

#include <cctype>
#include <charconv>
#include <cstring>

#include "win/text.h"

namespace quillfence {
namespace {

// Reads four bytes at `at` in the machine's byte order, the order AppendDword writes them. The
// caller must have checked that four bytes remain.
std::uint32_t Dword(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

void AppendDword(std::string& out, std::uint32_t value) {
  char bytes[4];
  std::memcpy(bytes, &value, 4);
  out.append(bytes, 4);
}

// Control characters would break the lines the text is read back from.
std::string Printable(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  }
  return text;
}

std::optional<std::uint32_t> ParseNumber(const std::string& text, int base) {
  std::uint32_t number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return number;
}

}  // namespace

std::optional<ConnectionSettings> DecodeConnectionSettings(const std::string& bytes) {
  // The three header words take 12 bytes; anything shorter is not such a value.
  if (bytes.size() < 12) return std::nullopt;
  ConnectionSettings settings;
  settings.version = Dword(bytes, 0);
  settings.counter = Dword(bytes, 4);
  settings.flags = Dword(bytes, 8);
  std::size_t at = 12;
  // Each string is a four-byte length followed by that many bytes. The checks subtract from the
  // size rather than add to `at`, so a huge length such as 0xFFFFFFFF is refused instead of
  // wrapping. For example, a proxy length of 14 needs at least 14 bytes after the length word.
  for (std::string* field : {&settings.proxy, &settings.bypass, &settings.pacUrl}) {
    if (bytes.size() - at < 4) return std::nullopt;
    const std::uint32_t length = Dword(bytes, at);
    at += 4;
    if (length > bytes.size() - at) return std::nullopt;
    *field = bytes.substr(at, length);
    at += length;
  }
  // Whatever follows the third string is kept unread, so re-encoding gives back the same bytes.
  settings.tail = bytes.substr(at);
  return settings;
}

// Encoding mirrors DecodeConnectionSettings field for field. For any value that decodes, encoding
// the result gives back the bytes it was decoded from.
std::string EncodeConnectionSettings(const ConnectionSettings& settings) {
  std::string bytes;
  AppendDword(bytes, settings.version);
  AppendDword(bytes, settings.counter);
  AppendDword(bytes, settings.flags);
  for (const std::string* field : {&settings.proxy, &settings.bypass, &settings.pacUrl}) {
    AppendDword(bytes, static_cast<std::uint32_t>(field->size()));
    bytes += *field;
  }
  bytes += settings.tail;
  return bytes;
}

namespace {

constexpr struct {
  std::uint32_t flag;
  const char* word;
} kFlagWords[] = {
    {ConnectionSettings::kDirect, "direct"},
    {ConnectionSettings::kProxy, "proxy"},
    {ConnectionSettings::kPacUrl, "PAC script"},
    {ConnectionSettings::kAutoDetect, "auto-detect"},
};
constexpr char kUses[] = "Uses: ";
constexpr char kProxyLine[] = "\nProxy: ";
constexpr char kBypassLine[] = "\nBypass: ";
constexpr char kPacLine[] = "\nPAC script: ";
constexpr char kNoText[] = "(none)";

std::string Shown(const std::string& field) {
  return field.empty() ? kNoText : Printable(Utf8OrWindows1252(field));
}

}  // namespace

// Known flags are listed by their words, in table order. Any other bits follow in hex. For
// example, flags 0x13 gives "direct, proxy, other 0x10", and flags 0 gives "nothing".
std::string ConnectionText(const ConnectionSettings& settings) {
  std::string uses;
  std::uint32_t known = 0;
  for (const auto& each : kFlagWords) {
    known |= each.flag;
    if (settings.flags & each.flag) uses += (uses.empty() ? "" : ", ") + std::string(each.word);
  }
  if (std::uint32_t other = settings.flags & ~known) {
    char hex[16];
    auto end = std::to_chars(hex, hex + sizeof hex, other, 16).ptr;
    uses += (uses.empty() ? "" : ", ") + std::string("other 0x") + std::string(hex, end);
  }
  if (uses.empty()) uses = "nothing";
  return kUses + uses + kProxyLine + Shown(settings.proxy) + kBypassLine + Shown(settings.bypass) +
         kPacLine + Shown(settings.pacUrl);
}

std::optional<ConnectionSettings> ParseConnectionText(const std::string& text) {
  // Each marker is searched for from the previous one's position. This keeps the order Proxy,
  // Bypass, PAC, so a marker that reappears inside an earlier field's text is not picked first.
  const std::size_t proxy = text.find(kProxyLine);
  const std::size_t bypass = text.find(kBypassLine, proxy == std::string::npos ? 0 : proxy);
  const std::size_t pac = text.find(kPacLine, bypass == std::string::npos ? 0 : bypass);
  if (text.compare(0, std::strlen(kUses), kUses) != 0 || proxy == std::string::npos ||
      bypass == std::string::npos || pac == std::string::npos) {
    return std::nullopt;
  }
  ConnectionSettings settings;
  // The struct's default flags is kDirect, so flags is cleared before the words add bits back.
  // Version, counter and tail keep the struct's defaults, because the text does not hold them.
  settings.flags = 0;
  const std::string uses = text.substr(std::strlen(kUses), proxy - std::strlen(kUses));
  std::size_t start = 0;
  // The words are split on ", ". Adding 2 steps over the separator. The single word "nothing"
  // means no flags are set.
  while (start < uses.size() && uses != "nothing") {
    std::size_t end = uses.find(", ", start);
    if (end == std::string::npos) end = uses.size();
    const std::string word = uses.substr(start, end - start);
    bool found = false;
    for (const auto& each : kFlagWords) {
      if (word == each.word) {
        settings.flags |= each.flag;
        found = true;
      }
    }
    // A word no table entry matches must be "other 0x" followed by hex digits, or the whole text
    // is refused.
    if (!found && word.rfind("other 0x", 0) == 0) {
      std::optional<std::uint32_t> other = ParseNumber(word.substr(8), 16);
      if (!other) return std::nullopt;
      settings.flags |= *other;
    } else if (!found) {
      return std::nullopt;
    }
    start = end + 2;
  }
  // A field runs from just after its marker to the next marker, or to the end of the text. The
  // "(none)" that Shown writes for an empty string reads back as empty.
  auto field = [&](std::size_t from, std::size_t length, std::size_t to) {
    std::string value = text.substr(from + length, to - from - length);
    return value == kNoText ? std::string() : value;
  };
  settings.proxy = field(proxy, std::strlen(kProxyLine), bypass);
  settings.bypass = field(bypass, std::strlen(kBypassLine), pac);
  settings.pacUrl = field(pac, std::strlen(kPacLine), text.size());
  return settings;
}

bool IsLoopbackProxy(const std::string& proxy) {
  std::size_t start = 0;
  // Using `<=` gives an empty proxy text, or a trailing ';', one pass with an empty host, which
  // matches nothing.
  while (start <= proxy.size()) {
    std::size_t end = proxy.find(';', start);
    if (end == std::string::npos) end = proxy.size();
    std::string server = proxy.substr(start, end - start);
    if (std::size_t equals = server.find('='); equals != std::string::npos) {
      server = server.substr(equals + 1);
    }
    if (std::size_t scheme = server.find("://"); scheme != std::string::npos) {
      server = server.substr(scheme + 3);
    }
    while (!server.empty() && server.front() == ' ') server.erase(0, 1);
    std::string host = server;
    // A bracketed IPv6 host such as "[::1]:8080" gives "::1". An unbracketed host is cut at its
    // first colon.
    if (!host.empty() && host.front() == '[') {
      host = host.substr(1, host.find(']') - 1);
    } else if (std::size_t colon = host.find(':'); colon != std::string::npos) {
      host = host.substr(0, colon);
    }
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (host.rfind("127.", 0) == 0 || host == "localhost" || host == "::1" || host == "0.0.0.0") {
      return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace quillfence
