#include "places/hosts_source.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <unordered_map>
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
  std::unordered_map<std::string, std::size_t> at;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const Line line = Split(text.substr(start, end - start));
    std::unordered_set<std::string> onLine;
    for (std::size_t i = 1; i < line.words.size(); ++i) {
      std::string host = Lower(line.words[i]);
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

namespace {

// The addresses a name's text sends it to, in the order of its lines.
std::vector<std::string> AddressesOf(const std::string& text) {
  std::vector<std::string> addresses;
  if (text == kNone) return addresses;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find(kHostsLineSeparator, start);
    if (end == std::string::npos) end = text.size();
    const std::string mapping = text.substr(start, end - start);
    const std::size_t space = mapping.find(' ');
    if (space != std::string::npos && space > 0) addresses.push_back(mapping.substr(0, space));
    start = end + std::strlen(kHostsLineSeparator);
  }
  return addresses;
}

// Puts one name's lines back as they were accepted: a line of the name whose address was
// accepted stays as written; the name comes off every other line (a line left with
// neither names nor comment goes); an accepted address no line holds any more gets its
// line back where the first line taken off stood, or at the end. Lines of other names are
// not touched. False when the file already was as accepted.
bool PutBack(std::vector<std::string>& lines, const std::string& host, const std::string& old) {
  std::vector<std::string> missing = AddressesOf(old);
  std::vector<std::string> out;
  out.reserve(lines.size() + missing.size());
  std::optional<std::size_t> insertAt;
  bool changed = false;
  for (std::string& each : lines) {
    Line line = Split(each);
    bool hasHost = false;
    for (std::size_t i = 1; i < line.words.size(); ++i) hasHost |= Lower(line.words[i]) == host;
    if (!hasHost) {
      out.push_back(std::move(each));
      continue;
    }
    auto accepted = std::find(missing.begin(), missing.end(), line.words[0]);
    if (accepted != missing.end()) {
      missing.erase(accepted);
      out.push_back(std::move(each));
      continue;
    }
    changed = true;
    if (!insertAt) insertAt = out.size();
    std::string rebuilt = line.words[0];
    std::size_t names = 0;
    for (std::size_t i = 1; i < line.words.size(); ++i) {
      if (Lower(line.words[i]) == host) continue;
      rebuilt += " " + line.words[i];
      ++names;
    }
    if (names == 0) rebuilt.clear();
    if (!line.comment.empty()) rebuilt += (rebuilt.empty() ? "" : " ") + line.comment;
    if (!rebuilt.empty()) out.push_back(std::move(rebuilt));
  }
  if (!missing.empty()) {
    changed = true;
    std::vector<std::string> back;
    for (const std::string& address : missing) back.push_back(address + " " + host);
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(insertAt.value_or(out.size())),
               back.begin(), back.end());
  }
  lines = std::move(out);
  return changed;
}

bool IsSharingFailure(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

}  // namespace

HostsSource::HostsSource(std::string hostsPath) : path_(std::move(hostsPath)) {}

std::optional<PlaceState> HostsSource::Read(SourceReader& reader) const {
  std::vector<FileStamp> stamps{reader.Stamp(path_)};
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
  return UndoAll({change}).front();
}

std::vector<std::int32_t> HostsSource::UndoAll(const std::vector<PlaceChange>& changes) const {
  std::vector<std::int32_t> statuses(changes.size(), 0);
  const auto all = [&](std::int32_t status) {
    std::fill(statuses.begin(), statuses.end(), status);
    return statuses;
  };
  // The file asked about, and no other put in its place since.
  const PlaceChange& first = changes.front();
  const FileIdentity identity = first.target ? first.target->identity : IdentityOf(path_);
  if (std::uint32_t status = CheckFileTarget({path_, identity})) {
    return all(static_cast<std::int32_t>(status));
  }
  // Read and written once for all the answer's names, whatever their number.
  const FileBytes file = ReadFileBytes(path_, kHostsMaxBytes);
  if (file.error != 0 && file.error != kFileMissing) {
    return all(static_cast<std::int32_t>(file.error));
  }
  // A file that is gone is made again from the accepted lines the answer puts back: what
  // the guard writes comes from its sealed record alone.
  const Encoding encoding = EncodingOf(file.bytes);
  const std::string text = HostsText(file.bytes);
  const std::string ending = text.find("\r\n") != std::string::npos || text.empty() ? "\r\n" : "\n";
  std::vector<std::string> lines = SplitLines(text);
  bool changed = false;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    if (!changes[i].item) {
      statuses[i] = kInvalidData;
      continue;
    }
    if (PutBack(lines, changes[i].item->name, changes[i].oldValue)) {
      changed = true;
    } else {
      statuses[i] = kNothingToUndo;
    }
  }
  if (!changed) return statuses;
  std::string out;
  for (const std::string& line : lines) out += line + ending;
  if (std::uint32_t status = ReplaceFileBytes(path_, Encode(out, encoding), &identity)) {
    for (std::int32_t& each : statuses) {
      if (each == 0) each = static_cast<std::int32_t>(status);
    }
  }
  return statuses;
}

bool HostsSource::Busy(const PlaceChange&) const {
  // Held by a program that shares neither its writing nor its replacing: an undo would
  // fail now, and waits until the file is let go.
  for (DWORD access : {DWORD{DELETE | FILE_READ_ATTRIBUTES}, DWORD{GENERIC_READ}}) {
    HANDLE file = ::CreateFileW(Widen(path_).c_str(), access,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      ::CloseHandle(file);
      return false;
    }
    const DWORD error = ::GetLastError();
    if (IsSharingFailure(error)) return true;
    // Not the user's to replace (a hosts file only an administrator may write): whether
    // another program holds it shows to a reader as well.
    if (error != ERROR_ACCESS_DENIED) return false;
  }
  return false;
}

std::vector<WatchedFolder> HostsSource::WatchFolders() const {
  const std::size_t slash = path_.find_last_of('\\');
  if (slash == std::string::npos) return {};
  return {{path_.substr(0, slash), false}};
}

}  // namespace quillfence
