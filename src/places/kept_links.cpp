// The file of kept shortcut readings: what each link held when it was last opened, so that
// a start need not open every link again. Bytes in, bytes out; the shortcut source seals,
// writes and reads the file.
#include <charconv>

#include "places/shortcut_source.h"

namespace quillfence {
namespace {

constexpr char kKeptHeader[] = "quillfence links 2";
constexpr std::size_t kKeptFields = 9;

}  // namespace

std::string EncodeKnownLinks(const ShortcutSource::KnownLinks& links) {
  // Fields end with a NUL, which no path or link text holds.
  std::string bytes = std::string(kKeptHeader) + '\0';
  auto field = [&](const std::string& text) {
    bytes += text;
    bytes += '\0';
  };
  for (const auto& [path, known] : links) {
    field(path);
    field(std::to_string(known.stamp.size));
    field(std::to_string(known.stamp.writeTime));
    field(std::to_string(known.stamp.content));
    field(known.readable ? "1" : "0");
    field(known.link.target);
    field(known.link.arguments);
    field(known.link.icon);
    field(known.link.workingFolder);
  }
  return bytes;
}

std::optional<ShortcutSource::KnownLinks> DecodeKnownLinks(const std::string& bytes) {
  // Read one link's fields at a time: a file of nothing but field ends holds millions of
  // empty fields, and a list of them all would cost thirty times the file.
  std::size_t at = 0;
  auto next = [&](std::string& field) {
    const std::size_t end = bytes.find('\0', at);
    if (end == std::string::npos) return false;
    field.assign(bytes, at, end - at);
    at = end + 1;
    return true;
  };
  auto number = [](const std::string& text, std::uint64_t& value) {
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    return !text.empty() && error == std::errc() && stop == end;
  };
  std::string header;
  if (!next(header) || header != kKeptHeader) return std::nullopt;
  ShortcutSource::KnownLinks links;
  std::string fields[kKeptFields];
  while (at < bytes.size()) {
    for (std::string& field : fields) {
      if (!next(field)) return std::nullopt;
    }
    ShortcutSource::Known known;
    known.stamp.exists = true;
    if (!number(fields[1], known.stamp.size) || !number(fields[2], known.stamp.writeTime) ||
        !number(fields[3], known.stamp.content) || (fields[4] != "0" && fields[4] != "1")) {
      return std::nullopt;
    }
    known.readable = fields[4] == "1";
    known.link.target = std::move(fields[5]);
    known.link.arguments = std::move(fields[6]);
    known.link.icon = std::move(fields[7]);
    known.link.workingFolder = std::move(fields[8]);
    links[fields[0]] = std::move(known);
  }
  return links;
}

}  // namespace quillfence
