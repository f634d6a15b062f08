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
  const HostsEncoding encoding = HostsEncodingOf(file.bytes);
  const std::string text = HostsText(file.bytes);
  const std::string ending = text.find("\r\n") != std::string::npos || text.empty() ? "\r\n" : "\n";
  std::vector<std::string> lines = SplitHostsLines(text);
  bool changed = false;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    if (!changes[i].item) {
      statuses[i] = kInvalidData;
      continue;
    }
    if (PutBackHost(lines, changes[i].item->name, changes[i].oldValue)) {
      changed = true;
    } else {
      statuses[i] = kNothingToUndo;
    }
  }
  if (!changed) return statuses;
  std::string out;
  for (const std::string& line : lines) out += line + ending;
  if (std::uint32_t status = ReplaceFileBytes(path_, EncodeHosts(out, encoding), &identity)) {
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
