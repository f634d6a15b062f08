#include "places/extension_doors.h"

#include <array>

#include "places/json_paths.h"
#include "engine/names.h"
#include "settings/registry_key.h"

namespace quillfence {
namespace {

constexpr char kSeparator[] = "; ";
// The fields an entry's text may hold, in the order it holds them.
constexpr std::array<const char*, 5> kFields = {"update_url", "path", "version", "manifest",
                                                "program"};
constexpr std::array<const char*, 3> kExternalValues = {"update_url", "path", "version"};

// What the registry answers for a key handle whose key has been deleted.
constexpr std::int32_t kKeyDeleted = 1018;

bool Absolute(const std::string& path) {
  return (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) ||
         path.rfind("\\\\", 0) == 0;
}

}  // namespace

std::string ExternalEntryText(const std::vector<NamedValue>& values) {
  std::string text;
  for (const char* name : kExternalValues) {
    for (const NamedValue& value : values) {
      if (value.name != name) continue;
      if (!text.empty()) text += kSeparator;
      text += value.name + "=" + value.text;
      break;
    }
  }
  return text;
}

std::optional<std::string> EntryField(const std::string& text, const std::string& name) {
  const std::string lead = name + "=";
  std::size_t start = std::string::npos;
  if (text.rfind(lead, 0) == 0) {
    start = lead.size();
  } else {
    std::size_t at = text.find(kSeparator + lead);
    if (at != std::string::npos) start = at + 2 + lead.size();
  }
  if (start == std::string::npos) return std::nullopt;
  std::size_t end = text.size();
  for (const char* field : kFields) {
    std::size_t next = text.find(std::string(kSeparator) + field + "=", start);
    if (next < end) end = next;
  }
  return text.substr(start, end - start);
}

std::optional<std::string> NativeHostProgram(const std::string& manifestText,
                                             const std::string& manifestPath) {
  std::optional<JsonValues> values = ValuesAtPaths(manifestText, {"path"}, kManifestLimits);
  if (!values) return std::nullopt;
  auto it = values->find("path");
  // An object or array is no program's path.
  if (it == values->end() || it->second.text.empty() || it->second.kind == JsonKind::kObject ||
      it->second.kind == JsonKind::kArray) {
    return std::nullopt;
  }
  std::string program = it->second.text;
  if (!Absolute(program)) {
    // A relative path is taken from the manifest's folder.
    std::size_t slash = manifestPath.find_last_of("\\/");
    if (slash != std::string::npos) program = JoinPath(manifestPath.substr(0, slash), program);
  }
  return program;
}

std::string RegistryDoorSource::ProgramText(SourceReader& reader,
                                            const std::string& manifest) const {
  const FileBytes& file = reader.File(manifest, kManifestLimits.maxBytes);
  if (file.error == kFileMissing) {
    programs_.erase(manifest);
    return "(manifest missing)";
  }
  std::optional<std::string> program;
  if (file.error == 0) program = NativeHostProgram(file.bytes, manifest);
  if (program) return programs_[manifest] = *program;
  auto known = programs_.find(manifest);
  return known != programs_.end() ? known->second : "(manifest unreadable)";
}

RegistryDoorSource::RegistryDoorSource(RegistryLocation key, DoorKind kind)
    : key_(std::move(key)), kind_(kind) {}

std::optional<PlaceState> RegistryDoorSource::Read(SourceReader& reader) const {
  PlaceState state;
  if (kind_ == DoorKind::kFirefoxRegistry) {
    std::vector<NamedValue> values;
    std::int32_t status = reader.Key(key_).Use([&](const RegistryKey& key) {
      std::int32_t listed = key.ListValues(values);
      return listed == kKeyDeleted ? listed : 0;
    });
    // A missing key holds no entry; one that cannot be read keeps the last state.
    if (status != 0 && status != kFileMissing) {
      reader.Failed(status);
      return std::nullopt;
    }
    for (NamedValue& value : values) {
      if (!value.name.empty()) state.items.push_back(std::move(value));
    }
    return state;
  }
  cRegistry& lister = reader.Lister(key_);
  std::vector<std::string> names;
  std::int32_t count = 0;
  lister.EnumerateSections(names, count);
  names.resize(static_cast<std::size_t>(count));
  if (!lister.Listed()) {
    reader.Failed(lister.Status());
    return std::nullopt;
  }
  for (const std::string& name : names) {
    std::vector<NamedValue> values;
    reader.Key(key_.Sub(name)).Use([&](const RegistryKey& key) {
      std::int32_t listed = key.ListValues(values);
      return listed == kKeyDeleted ? listed : 0;
    });
    std::string text;
    if (kind_ == DoorKind::kExternalExtensions) {
      text = ExternalEntryText(values);
    } else {
      for (const NamedValue& value : values) {
        if (value.name.empty() && !value.text.empty()) {
          text =
              "manifest=" + value.text + kSeparator + "program=" + ProgramText(reader, value.text);
        }
      }
    }
    // An entry without the values the browser reads is none to the browser.
    if (!text.empty()) state.items.push_back({name, std::move(text)});
  }
  return state;
}

void RegistryDoorSource::Describe(PlaceChange& change, const PlaceState&, const PlaceState&) const {
  if (!change.item) return;
  const NamedValue& item = *change.item;
  const bool present = change.itemAdded || change.itemChanged;
  switch (kind_) {
    case DoorKind::kExternalExtensions: {
      if (present) change.lookups.push_back(item.name);
      if (!present) return;
      const std::string updateUrl = EntryField(item.text, "update_url").value_or("");
      std::string shown = item.name;
      if (!updateUrl.empty()) {
        shown += " (update URL: " + updateUrl + ")";
      } else {
        shown += " (file: " + EntryField(item.text, "path").value_or("") +
                 ", version: " + EntryField(item.text, "version").value_or("") + ")";
      }
      change.shownNew = shown;
      return;
    }
    case DoorKind::kFirefoxRegistry:
      if (!present) return;
      change.lookups.push_back(item.name);
      change.shownNew = item.name + " (file: " + item.text + ")";
      return;
    case DoorKind::kNativeMessaging:
      if (!present) return;
      change.shownNew = item.name + " starts " + EntryField(item.text, "program").value_or("") +
                        " (manifest: " + EntryField(item.text, "manifest").value_or("") + ")";
      return;
  }
}

std::int32_t RegistryDoorSource::Undo(const PlaceChange& change) const {
  if (!change.item) return 0;
  const std::string& name = change.item->name;
  if (kind_ == DoorKind::kFirefoxRegistry) {
    if (change.itemAdded) return DeleteValue(key_, name);
    // With its type and bytes when they are known; an entry of an earlier build's record
    // knows only its text.
    if (change.oldTyped) return WriteTypedValue(key_, name, *change.oldTyped);
    return WriteTextValue(key_, name, change.oldValue);
  }
  if (change.itemAdded) return DeleteKey(key_, name);
  // The entry as it was accepted: the values the browser reads, and no others of them.
  const RegistryLocation entry = key_.Sub(name);
  if (kind_ == DoorKind::kNativeMessaging) {
    return WriteTextValue(entry, "", EntryField(change.oldValue, "manifest").value_or(""));
  }
  for (const char* field : kExternalValues) {
    std::optional<std::string> value = EntryField(change.oldValue, field);
    const std::int32_t status =
        value ? WriteTextValue(entry, field, *value) : DeleteValue(entry, field);
    if (status != 0) return status;
  }
  return 0;
}

std::vector<WatchedKey> RegistryDoorSource::Watch() const {
  // Firefox's door is the values of one key; the others a subkey per entry, whose coming
  // and going the key's names tell, and whose values (an update URL rewritten, a host's
  // manifest moved) only a watch of the subtree tells: without it such a change waited for
  // the timer.
  if (kind_ == DoorKind::kFirefoxRegistry) return {{key_, true}};
  return {{key_, true, true}};
}

}  // namespace quillfence
