#include "places/proxy_source.h"

#include <charconv>
#include <cstring>

#include "engine/names.h"
#include "settings/internet_settings.h"
#include "settings/registry_key.h"
#include "win/text.h"

namespace quillfence {
namespace {

constexpr char kInternetSettingsKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr char kPolicyKey[] =
    "Software\\Policies\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
constexpr char kConnectionsPrefix[] = "Connections\\";
constexpr char kPolicyPrefix[] = "Policy\\";

constexpr std::uint32_t kRegSz = 1, kRegExpandSz = 2, kRegBinary = 3, kRegDword = 4;
constexpr std::int32_t kInvalidData = 13;

enum class ValueForm { kSwitch, kText, kConnection };

struct Watched {
  const char* name;
  const char* label;
  ValueForm form;
};

constexpr Watched kSettingsValues[] = {
    {"ProxyEnable", "Proxy switch", ValueForm::kSwitch},
    {"ProxyServer", "Proxy server", ValueForm::kText},
    {"ProxyOverride", "Proxy bypass list", ValueForm::kText},
    {"AutoConfigURL", "PAC script", ValueForm::kText},
};
constexpr Watched kPolicyValue = {"ProxySettingsPerUser", "Proxy settings per user (policy)",
                                  ValueForm::kSwitch};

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

std::optional<std::uint32_t> ParseNumber(const std::string& text, int base = 10) {
  std::uint32_t number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return number;
}

std::string TextOfWide(const std::string& bytes) {
  std::wstring wide(bytes.size() / 2, L'\0');
  std::memcpy(wide.data(), bytes.data(), wide.size() * 2);
  while (!wide.empty() && wide.back() == L'\0') wide.pop_back();
  return Narrow(wide);
}

std::string WideOfText(const std::string& text) {
  std::wstring wide = Widen(text);
  std::string bytes(reinterpret_cast<const char*>(wide.c_str()), (wide.size() + 1) * 2);
  return bytes;
}

// The item's text: its label and what the value means; nullopt for a value that is not
// of its form (the read keeps the last good state).
std::optional<std::string> ItemText(const Watched& watched, const TypedValue& value) {
  std::string text = std::string(watched.label) + ": ";
  switch (watched.form) {
    case ValueForm::kSwitch: {
      if (value.type != kRegDword || value.bytes.size() != 4) return std::nullopt;
      const std::uint32_t number = Dword(value.bytes, 0);
      return text + (number == 0 ? "off" : number == 1 ? "on" : std::to_string(number));
    }
    case ValueForm::kText:
      if (value.type != kRegSz && value.type != kRegExpandSz) return std::nullopt;
      return text + Printable(TextOfWide(value.bytes));
    case ValueForm::kConnection: {
      if (value.type != kRegBinary) return std::nullopt;
      std::optional<ConnectionSettings> settings = DecodeConnectionSettings(value.bytes);
      if (!settings) return std::nullopt;
      return std::string(watched.label) + ":\n" + ConnectionText(*settings);
    }
  }
  return std::nullopt;
}

// The value an item's text was made from; `now` holds the values there now, whose counter
// and auto-detection results a connection's settings keep.
std::optional<TypedValue> ValueOfText(const Watched& watched, const std::string& name,
                                      const std::string& text, const std::vector<NamedValue>& now) {
  const std::string prefix =
      std::string(watched.label) + (watched.form == ValueForm::kConnection ? ":\n" : ": ");
  if (text.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  const std::string meaning = text.substr(prefix.size());
  TypedValue value;
  switch (watched.form) {
    case ValueForm::kSwitch: {
      std::optional<std::uint32_t> number = meaning == "off"  ? 0u
                                            : meaning == "on" ? 1u
                                                              : ParseNumber(meaning);
      if (!number) return std::nullopt;
      value.type = kRegDword;
      AppendDword(value.bytes, *number);
      return value;
    }
    case ValueForm::kText:
      value.type = kRegSz;
      value.bytes = WideOfText(meaning);
      return value;
    case ValueForm::kConnection: {
      std::optional<ConnectionSettings> settings = ParseConnectionText(meaning);
      if (!settings) return std::nullopt;
      for (const NamedValue& present : now) {
        if (present.name != name) continue;
        if (std::optional<ConnectionSettings> there =
                DecodeConnectionSettings(present.typed->bytes)) {
          // WinINet takes settings whose counter has moved on.
          settings->version = there->version;
          settings->counter = there->counter + 1;
          settings->tail = there->tail;
        }
      }
      value.type = kRegBinary;
      value.bytes = EncodeConnectionSettings(*settings);
      return value;
    }
  }
  return std::nullopt;
}

// A listed value's type and bytes, by its name.
const TypedValue* Find(const std::vector<NamedValue>& values, const char* name) {
  for (const NamedValue& value : values) {
    if (value.name == name) return &*value.typed;
  }
  return nullptr;
}

}  // namespace

std::optional<ConnectionSettings> DecodeConnectionSettings(const std::string& bytes) {
  if (bytes.size() < 12) return std::nullopt;
  ConnectionSettings settings;
  settings.version = Dword(bytes, 0);
  settings.counter = Dword(bytes, 4);
  settings.flags = Dword(bytes, 8);
  std::size_t at = 12;
  for (std::string* field : {&settings.proxy, &settings.bypass, &settings.pacUrl}) {
    if (bytes.size() - at < 4) return std::nullopt;
    const std::uint32_t length = Dword(bytes, at);
    at += 4;
    if (length > bytes.size() - at) return std::nullopt;
    *field = bytes.substr(at, length);
    at += length;
  }
  settings.tail = bytes.substr(at);
  return settings;
}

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
  const std::size_t proxy = text.find(kProxyLine);
  const std::size_t bypass = text.find(kBypassLine, proxy == std::string::npos ? 0 : proxy);
  const std::size_t pac = text.find(kPacLine, bypass == std::string::npos ? 0 : bypass);
  if (text.compare(0, std::strlen(kUses), kUses) != 0 || proxy == std::string::npos ||
      bypass == std::string::npos || pac == std::string::npos) {
    return std::nullopt;
  }
  ConnectionSettings settings;
  settings.flags = 0;
  const std::string uses = text.substr(std::strlen(kUses), proxy - std::strlen(kUses));
  std::size_t start = 0;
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
    if (!found && word.rfind("other 0x", 0) == 0) {
      std::optional<std::uint32_t> other = ParseNumber(word.substr(8), 16);
      if (!other) return std::nullopt;
      settings.flags |= *other;
    } else if (!found) {
      return std::nullopt;
    }
    start = end + 2;
  }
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

ProxySource::ProxySource(RegistryRoot root)
    : root_(root),
      settings_{root, kInternetSettingsKey, RegistryView::kDefault},
      connections_(settings_.Sub("Connections")),
      policy_{root, kPolicyKey, RegistryView::kDefault} {}

std::optional<PlaceState> ProxySource::Read(SourceReader& reader) const {
  PlaceState state;
  std::vector<NamedValue> values;
  // A key that cannot be read hands its error, and the whole place stands as it was.
  auto failed = [&](std::int32_t status) {
    if (status != 0) reader.Failed(status);
    return status != 0;
  };
  // A value that is not of its item's form is that item alone that cannot be read; the
  // place's other values are compared as ever.
  auto add = [&](std::string name, const Watched& watched, const TypedValue& value,
                 const std::string& place) {
    if (std::optional<std::string> text = ItemText(watched, value)) {
      state.items.push_back({std::move(name), std::move(*text), value});
    } else {
      state.unreadable.push_back({std::move(name), place, kInvalidData});
    }
  };
  const std::string where = Name() + "\\";
  if (failed(ListValues(settings_, values))) return std::nullopt;
  for (const Watched& watched : kSettingsValues) {
    if (const TypedValue* value = Find(values, watched.name)) {
      add(watched.name, watched, *value, where + watched.name);
    }
  }
  if (failed(ListValues(connections_, values))) return std::nullopt;
  for (const NamedValue& value : values) {
    const std::string label = "Connection settings (" + value.name + ")";
    add(kConnectionsPrefix + value.name,
        Watched{label.c_str(), label.c_str(), ValueForm::kConnection}, *value.typed,
        where + kConnectionsPrefix + value.name);
  }
  if (root_ == RegistryRoot::kLocalMachine) {
    if (failed(ListValues(policy_, values))) return std::nullopt;
    if (const TypedValue* value = Find(values, kPolicyValue.name)) {
      add(std::string(kPolicyPrefix) + kPolicyValue.name, kPolicyValue, *value,
          std::string(RootName(root_)) + "\\" + kPolicyKey + "\\" + kPolicyValue.name);
    }
  }
  return state;
}

void ProxySource::Describe(PlaceChange& change, const PlaceState&, const PlaceState&) const {
  if (!change.item || change.newValue == kNone) return;
  const std::string& name = change.item->name;
  std::string proxy;
  if (name == "ProxyServer") {
    proxy = change.newValue.substr(change.newValue.find(": ") + 2);
  } else if (name.rfind(kConnectionsPrefix, 0) == 0) {
    std::optional<ConnectionSettings> settings =
        ParseConnectionText(change.newValue.substr(change.newValue.find(":\n") + 2));
    if (settings && (settings->flags & ConnectionSettings::kProxy)) proxy = settings->proxy;
  }
  if (!proxy.empty() && IsLoopbackProxy(proxy)) change.note = kLoopbackProxyNote;
}

std::int32_t ProxySource::Undo(const PlaceChange& change) const {
  if (!change.item) return kInvalidData;
  const std::string& name = change.item->name;
  RegistryLocation key = settings_;
  std::string valueName = name;
  Watched watched{nullptr, nullptr, ValueForm::kText};
  std::string label;
  if (name.rfind(kConnectionsPrefix, 0) == 0) {
    key = connections_;
    valueName = name.substr(std::strlen(kConnectionsPrefix));
    label = "Connection settings (" + valueName + ")";
    watched = Watched{label.c_str(), label.c_str(), ValueForm::kConnection};
  } else if (name.rfind(kPolicyPrefix, 0) == 0) {
    key = policy_;
    valueName = name.substr(std::strlen(kPolicyPrefix));
    watched = kPolicyValue;
  } else {
    for (const Watched& each : kSettingsValues) {
      if (name == each.name) watched = each;
    }
  }
  if (!watched.name) return kInvalidData;
  std::int32_t status = 0;
  if (change.oldValue == kNone) {
    status = DeleteValue(key, valueName);
  } else if (change.oldTyped) {
    // The value as it was accepted, byte for byte.
    status = WriteTypedValue(key, valueName, *change.oldTyped);
  } else {
    // A baseline of an earlier build's record knows the meaning alone: written back from
    // it, keeping what the value there now holds besides.
    std::vector<NamedValue> now;
    ListValues(key, now);
    std::optional<TypedValue> value = ValueOfText(watched, valueName, change.oldValue, now);
    if (!value) return kInvalidData;
    status = WriteTypedValue(key, valueName, *value);
  }
  if (status != 0) return status;
  // Programs that run read the settings again; a WinINet that cannot be told changes
  // nothing about what was written.
  (void)TellInternetSettingsChanged();
  return 0;
}

std::vector<WatchedKey> ProxySource::Watch() const {
  std::vector<WatchedKey> keys = {{settings_, true}, {connections_, true}};
  if (root_ == RegistryRoot::kLocalMachine) keys.push_back({policy_, true});
  return keys;
}

std::string ProxySource::Name() const {
  return std::string(RootName(root_)) + "\\" + kInternetSettingsKey;
}

}  // namespace quillfence
