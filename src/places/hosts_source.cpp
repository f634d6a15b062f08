#include "places/hosts_source.h"

#include <windows.h>

#include <cstring>
#include <unordered_set>

#include "engine/names.h"
#include "settings/file_snapshot.h"
#include "win/text.h"

namespace quillfence {
namespace {

constexpr std::int32_t kInvalidData = 13;

enum class Encoding { kPlain, kUtf8Mark, kUtf16Le, kUtf16LeMark, kUtf16BeMark };

Encoding EncodingOf(const std::string& bytes) {
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') return Encoding::kUtf16LeMark;
  if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF') return Encoding::kUtf16BeMark;
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return Encoding::kUtf8Mark;
  // Without a mark: text whose every second byte is zero at the start.
  if (bytes.size() >= 4 && bytes.size() % 2 == 0 && bytes[0] != '\0' && bytes[1] == '\0' &&
      bytes[3] == '\0') {
    return Encoding::kUtf16Le;
  }
  return Encoding::kPlain;
}

std::string FromUtf16(const std::string& bytes, std::size_t from, bool bigEndian) {
  std::wstring wide((bytes.size() - from) / 2, L'\0');
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const auto low = static_cast<unsigned char>(bytes[from + 2 * i + (bigEndian ? 1 : 0)]);
    const auto high = static_cast<unsigned char>(bytes[from + 2 * i + (bigEndian ? 0 : 1)]);
    wide[i] = static_cast<wchar_t>(low | (high << 8));
  }
  return Narrow(wide);
}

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

std::string Encode(const std::string& text, Encoding encoding) {
  switch (encoding) {
    case Encoding::kUtf8Mark:
      return "\xEF\xBB\xBF" + text;
    case Encoding::kUtf16Le:
      return ToUtf16(text, false);
    case Encoding::kUtf16LeMark:
      return "\xFF\xFE" + ToUtf16(text, false);
    case Encoding::kUtf16BeMark:
      return "\xFE\xFF" + ToUtf16(text, true);
    case Encoding::kPlain:
      break;
  }
  return text;
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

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

std::vector<std::string> SplitLines(const std::string& text) {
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

}  // namespace

std::string HostsText(const std::string& bytes) {
  switch (EncodingOf(bytes)) {
    case Encoding::kUtf16LeMark:
      return FromUtf16(bytes, 2, false);
    case Encoding::kUtf16BeMark:
      return FromUtf16(bytes, 2, true);
    case Encoding::kUtf16Le:
      return FromUtf16(bytes, 0, false);
    case Encoding::kUtf8Mark:
      return Utf8OrWindows1252(bytes.substr(3));
    case Encoding::kPlain:
      break;
  }
  return Utf8OrWindows1252(bytes);
}

std::vector<NamedValue> HostsEntries(const std::string& text) {
  std::vector<NamedValue> entries;
  std::unordered_set<std::string> seen;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const Line line = Split(text.substr(start, end - start));
    for (std::size_t i = 1; i < line.words.size(); ++i) {
      std::string host = Lower(line.words[i]);
      if (!seen.insert(host).second) continue;
      entries.push_back({host, line.words[0] + " " + host});
    }
    start = end + 1;
  }
  return entries;
}

HostsSource::HostsSource(std::string hostsPath, std::string acceptedPath)
    : path_(std::move(hostsPath)), accepted_(std::move(acceptedPath)) {}

std::optional<PlaceState> HostsSource::Read(SourceReader& reader) const {
  std::vector<FileStamp> stamps{StampOf(path_)};
  if (const SourceReader::Made* made = reader.Recall(this, stamps)) return made->state;
  const FileBytes& file = reader.File(path_, kHostsMaxBytes);
  std::optional<PlaceState> state;
  if (file.error == 0) {
    state.emplace();
    state->items = HostsEntries(HostsText(file.bytes));
  } else if (file.error == kFileMissing && !stamps[0].exists) {
    state.emplace();  // no hosts file: no names sent anywhere
  }
  // Locked, a folder, or too large: nothing is remembered, so the next pass reads again.
  if (state) reader.Remember(this, std::move(stamps), state);
  if (!state) reader.Failed(static_cast<std::int32_t>(file.error));
  return state;
}

std::string HostsSource::Name() const {
  return path_;
}

void HostsSource::Describe(PlaceChange& change, const PlaceState&, const PlaceState&) const {
  change.target = FileTarget{path_, IdentityOf(path_)};
  // A name sent elsewhere is looked up by its host name.
  if (change.item && change.newValue != kNone) change.lookups.push_back(change.item->name);
}

std::int32_t HostsSource::Undo(const PlaceChange& change) const {
  if (!change.item) return kInvalidData;
  // The file asked about, and no other put in its place since.
  const FileIdentity identity = change.target ? change.target->identity : IdentityOf(path_);
  if (std::uint32_t status = CheckFileTarget({path_, identity})) {
    return static_cast<std::int32_t>(status);
  }
  FileBytes file = ReadFileBytes(path_, kHostsMaxBytes);
  if (file.error != 0 && file.error != kFileMissing) return static_cast<std::int32_t>(file.error);
  if (file.error == kFileMissing) {
    // Gone: rebuilt from what the guard last wrote, when it wrote one.
    FileBytes copy = ReadFileBytes(accepted_, kHostsMaxBytes);
    if (copy.error == 0) file.bytes = copy.bytes;
  }
  const Encoding encoding = EncodingOf(file.bytes);
  const std::string text = HostsText(file.bytes);
  const std::string ending = text.find("\r\n") != std::string::npos || text.empty() ? "\r\n" : "\n";
  const std::string& host = change.item->name;
  std::vector<std::string> lines = SplitLines(text);

  // The name comes off every line that sends it elsewhere than it should go.
  std::string wanted = change.oldValue == kNone ? std::string() : change.oldValue;
  bool present = false;
  std::vector<std::string> kept;
  for (std::string& each : lines) {
    Line line = Split(each);
    bool hasHost = false;
    for (std::size_t i = 1; i < line.words.size(); ++i) hasHost |= Lower(line.words[i]) == host;
    if (!hasHost) {
      kept.push_back(std::move(each));
      continue;
    }
    if (!wanted.empty() && !present && line.words[0] + " " + host == wanted) {
      present = true;  // the old line is there already
      kept.push_back(std::move(each));
      continue;
    }
    std::string rebuilt = line.words[0];
    std::size_t names = 0;
    for (std::size_t i = 1; i < line.words.size(); ++i) {
      if (Lower(line.words[i]) == host) continue;
      rebuilt += " " + line.words[i];
      ++names;
    }
    if (names == 0 && line.comment.empty()) continue;
    if (names == 0) rebuilt.clear();
    if (!line.comment.empty()) rebuilt += (rebuilt.empty() ? "" : " ") + line.comment;
    kept.push_back(std::move(rebuilt));
  }
  if (!wanted.empty() && !present) kept.push_back(wanted);

  std::string out;
  for (const std::string& line : kept) out += line + ending;
  const std::string bytes = Encode(out, encoding);
  if (std::uint32_t status = ReplaceFileBytes(path_, bytes, &identity)) {
    return static_cast<std::int32_t>(status);
  }
  // The guard's copy: a copy that cannot be written leaves the undo done.
  const std::size_t slash = accepted_.find_last_of('\\');
  if (slash != std::string::npos) {
    ::CreateDirectoryW(Widen(accepted_.substr(0, slash)).c_str(), nullptr);
  }
  ReplaceFileBytes(accepted_, bytes);
  return 0;
}

std::vector<WatchedFolder> HostsSource::WatchFolders() const {
  const std::size_t slash = path_.find_last_of('\\');
  if (slash == std::string::npos) return {};
  return {{path_.substr(0, slash), false}};
}

}  // namespace quillfence
