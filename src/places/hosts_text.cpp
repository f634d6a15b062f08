// The hosts file's text and lines: its encoding, the names it sends somewhere, and the
// edit that puts one name's lines back. Bytes in, bytes out: the hosts source reads and
// writes the file.
#include "places/hosts_text.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "engine/names.h"
#include "win/text.h"

namespace quillfence {
namespace {

// Pairs of bytes from the offset become one wchar_t each, byte order chosen by bigEndian; an odd
// last byte is dropped by the division.
std::string FromUtf16(const std::string& bytes, std::size_t from, bool bigEndian) {
  std::wstring wide((bytes.size() - from) / 2, L'\0');
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const auto low = static_cast<unsigned char>(bytes[from + 2 * i + (bigEndian ? 1 : 0)]);
    const auto high = static_cast<unsigned char>(bytes[from + 2 * i + (bigEndian ? 0 : 1)]);
    wide[i] = static_cast<wchar_t>(low | (high << 8));
  }
  return Narrow(wide);
}

// The inverse of FromUtf16: 'A' (0x41) becomes 41 00 in little endian and 00 41 in big endian.
std::string ToUtf16(const std::string& text, bool bigEndian) {
  const std::wstring wide = Widen(text);
  std::string bytes;
  bytes.reserve(wide.size() * 2);
  for (wchar_t c : wide) {
    const char low = static_cast<char>(c & 0xFF), high = static_cast<char>((c >> 8) & 0xFF);
    bytes += bigEndian ? high : low;
    bytes += bigEndian ? low : high;
  }
  return bytes;
}

// '\n' is not a blank because the text is split into lines before words are split.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Lowers ASCII letters only, so host names match without regard to ASCII case.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// One line: its address and host names (the part before a '#'), and the comment.
struct Line {
  std::vector<std::string> words;
  std::string comment;
};

Line Split(const std::string& text) {
  Line line;
  std::size_t hash = text.find('#');
  const std::string active = text.substr(0, hash);
  if (hash != std::string::npos) line.comment = text.substr(hash);
  std::size_t at = 0;
  while (at < active.size()) {
    while (at < active.size() && IsBlank(active[at])) ++at;
    std::size_t end = at;
    while (end < active.size() && !IsBlank(active[end])) ++end;
    if (end > at) line.words.push_back(active.substr(at, end - at));
    at = end;
  }
  return line;
}

// The addresses a name's text sends it to, in the order of its lines. Each line is its
// address, a space and the name; neither holds a blank, so an address runs to the first
// space, and the separator is the first one after it (an address may end in a comma).
std::vector<std::string> AddressesOf(const std::string& text) {
  std::vector<std::string> addresses;
  // kNone stands for a name with no lines, so it has no addresses.
  if (text == kNone) return addresses;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t space = text.find(' ', start);
    if (space == std::string::npos) break;
    if (space > start) addresses.push_back(text.substr(start, space - start));
    const std::size_t next = text.find(kHostsLineSeparator, space + 1);
    if (next == std::string::npos) break;
    start = next + std::strlen(kHostsLineSeparator);
  }
  return addresses;
}

}  // namespace

// The marks are tested before the guess without one; big-endian UTF-16 without a mark is not
// recognised and is read as plain.
HostsEncoding HostsEncodingOf(const std::string& bytes) {
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE')
    return HostsEncoding::kUtf16LeMark;
  if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF')
    return HostsEncoding::kUtf16BeMark;
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
    return HostsEncoding::kUtf8Mark;
  // Without a mark: text whose every second byte is zero at the start.
  if (bytes.size() >= 4 && bytes.size() % 2 == 0 && bytes[0] != '\0' && bytes[1] == '\0' &&
      bytes[3] == '\0') {
    return HostsEncoding::kUtf16Le;
  }
  return HostsEncoding::kPlain;
}

// Writes the same mark back as was read; plain text is returned as the UTF-8 it is held in.
std::string EncodeHosts(const std::string& text, HostsEncoding encoding) {
  switch (encoding) {
    case HostsEncoding::kUtf8Mark:
      return "\xEF\xBB\xBF" + text;
    case HostsEncoding::kUtf16Le:
      return ToUtf16(text, false);
    case HostsEncoding::kUtf16LeMark:
      return "\xFF\xFE" + ToUtf16(text, false);
    case HostsEncoding::kUtf16BeMark:
      return "\xFE\xFF" + ToUtf16(text, true);
    case HostsEncoding::kPlain:
      break;
  }
  return text;
}

// A last line end adds no empty line, since the loop stops at the text's size; empty text gives no
// lines.
std::vector<std::string> SplitHostsLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::string HostsText(const std::string& bytes) {
  switch (HostsEncodingOf(bytes)) {
    case HostsEncoding::kUtf16LeMark:
      return FromUtf16(bytes, 2, false);
    case HostsEncoding::kUtf16BeMark:
      return FromUtf16(bytes, 2, true);
    case HostsEncoding::kUtf16Le:
      return FromUtf16(bytes, 0, false);
    case HostsEncoding::kUtf8Mark:
      return Utf8OrWindows1252(bytes.substr(3));
    case HostsEncoding::kPlain:
      break;
  }
  return Utf8OrWindows1252(bytes);
}

std::vector<NamedValue> HostsEntries(const std::string& text) {
  std::vector<NamedValue> entries;
  std::unordered_map<std::string, std::size_t> at;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const Line line = Split(text.substr(start, end - start));
    std::unordered_set<std::string> onLine;
    for (std::size_t i = 1; i < line.words.size(); ++i) {
      std::string host = Lower(line.words[i]);
      // A host named twice on one line counts once.
      if (!onLine.insert(host).second) continue;
      const std::string mapping = line.words[0] + " " + host;
      auto [known, added] = at.try_emplace(host, entries.size());
      if (added) {
        entries.push_back({std::move(host), mapping});
      } else {
        entries[known->second].text += kHostsLineSeparator + mapping;
      }
    }
    start = end + 1;
  }
  return entries;
}

bool PutBackHost(std::vector<std::string>& lines, const std::string& host, const std::string& old) {
  std::vector<std::string> missing = AddressesOf(old);
  std::vector<std::string> out;
  out.reserve(lines.size() + missing.size());
  std::optional<std::size_t> insertAt;
  bool changed = false;
  for (std::string& each : lines) {
    Line line = Split(each);
    bool hasHost = false;
    // host is compared as given, so it must already be in lower case, as HostsEntries makes it.
    for (std::size_t i = 1; i < line.words.size(); ++i) hasHost |= Lower(line.words[i]) == host;
    if (!hasHost) {
      out.push_back(std::move(each));
      continue;
    }
    // A line with an accepted address is kept whole, other names and comment included.
    auto accepted = std::find(missing.begin(), missing.end(), line.words[0]);
    if (accepted != missing.end()) {
      missing.erase(accepted);
      out.push_back(std::move(each));
      continue;
    }
    changed = true;
    // The position in out where the first changed line stood, where missing lines go back.
    if (!insertAt) insertAt = out.size();
    std::string rebuilt = line.words[0];
    std::size_t names = 0;
    for (std::size_t i = 1; i < line.words.size(); ++i) {
      if (Lower(line.words[i]) == host) continue;
      rebuilt += " " + line.words[i];
      ++names;
    }
    // With no other names left the address goes too, and only a comment, if any, stays.
    if (names == 0) rebuilt.clear();
    if (!line.comment.empty()) rebuilt += (rebuilt.empty() ? "" : " ") + line.comment;
    if (!rebuilt.empty()) out.push_back(std::move(rebuilt));
  }
  if (!missing.empty()) {
    changed = true;
    std::vector<std::string> back;
    // Each line put back is just its address and the host, without a comment.
    for (const std::string& address : missing) back.push_back(address + " " + host);
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(insertAt.value_or(out.size())),
               back.begin(), back.end());
  }
  lines = std::move(out);
  return changed;
}

}  // namespace quillfence
