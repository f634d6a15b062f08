/*
 * Reads one registry root's proxy values into keyed items, each holding its value's meaning as
 * text and its bytes beside it, and writes one item back on undo. Read lists Internet Settings,
 * then every value under Connections, then the policy key on the machine root; ItemText turns each
 * value into "label: meaning". ValueOfText rebuilds a value from such a text when no bytes were
 * kept. Describe notes a new proxy that IsLoopbackProxy accepts, and Undo finds the key and form
 * from the prefix Read gave the item's name.
 */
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

// The registry's type numbers for string, expandable string, binary and DWORD data; a value of any
// other type fails its form's check.
constexpr std::uint32_t kRegSz = 1, kRegExpandSz = 2, kRegBinary = 3, kRegDword = 4;
// The status of an item whose value is not of its form, and Undo's answer when it cannot place the
// item or rebuild its value.
constexpr std::int32_t kInvalidData = 13;

// kSwitch is a DWORD shown as off, on or a number; kText a string; kConnection a binary blob that
// DecodeConnectionSettings must accept.
enum class ValueForm { kSwitch, kText, kConnection };

struct Watched {
  const char* name;
  const char* label;
  ValueForm form;
};

// These items are named by the bare value name; Undo tells them from Connections and Policy items
// by the missing prefix.
constexpr Watched kSettingsValues[] = {
    {"ProxyEnable", "Proxy switch", ValueForm::kSwitch},
    {"ProxyServer", "Proxy server", ValueForm::kText},
    {"ProxyOverride", "Proxy bypass list", ValueForm::kText},
    {"AutoConfigURL", "PAC script", ValueForm::kText},
};
// Only the machine root reads this, and its item name carries kPolicyPrefix.
constexpr Watched kPolicyValue = {"ProxySettingsPerUser", "Proxy settings per user (policy)",
                                  ValueForm::kSwitch};

// Copies four bytes at `at` in host order; the caller must make sure they exist, as ItemText does
// by requiring exactly 4.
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
    // Each byte below 0x20, newline and tab included, becomes '?'; bytes of 0x80 and up pass
    // unchanged.
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  }
  return text;
}

std::optional<std::uint32_t> ParseNumber(const std::string& text, int base = 10) {
  std::uint32_t number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number, base);
  // Empty text, a sign, trailing characters or a number above the 32-bit range give nullopt: "12"
  // gives 12, "12a" nothing.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return number;
}

std::string TextOfWide(const std::string& bytes) {
  // The bytes are taken as UTF-16 units, an odd last byte is dropped and trailing NULs removed, so
  // "h\0i\0\0\0" becomes "hi".
  std::wstring wide(bytes.size() / 2, L'\0');
  std::memcpy(wide.data(), bytes.data(), wide.size() * 2);
  while (!wide.empty() && wide.back() == L'\0') wide.pop_back();
  return Narrow(wide);
}

std::string WideOfText(const std::string& text) {
  std::wstring wide = Widen(text);
  // The terminating NUL is included in the bytes, so "hi" becomes 6 bytes.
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
      // A DWORD of 1 reads "Proxy switch: on"; 5 reads "Proxy switch: 5".
      return text + (number == 0 ? "off" : number == 1 ? "on" : std::to_string(number));
    }
    case ValueForm::kText:
      // An expandable string is shown unexpanded, the same as a plain one.
      if (value.type != kRegSz && value.type != kRegExpandSz) return std::nullopt;
      return text + Printable(TextOfWide(value.bytes));
    case ValueForm::kConnection: {
      if (value.type != kRegBinary) return std::nullopt;
      std::optional<ConnectionSettings> settings = DecodeConnectionSettings(value.bytes);
      if (!settings) return std::nullopt;
      // Connection settings go on the lines after "label:", not after ": ", and ValueOfText's
      // prefix expects exactly that.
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
  // The text must begin with the prefix ItemText gives this label; any other text cannot be
  // written back.
  if (text.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  const std::string meaning = text.substr(prefix.size());
  TypedValue value;
  switch (watched.form) {
    case ValueForm::kSwitch: {
      // "off" and "on" map to 0 and 1; anything else must be a plain decimal number, so "Proxy
      // switch: 7" rebuilds DWORD 7.
      std::optional<std::uint32_t> number = meaning == "off"  ? 0u
                                            : meaning == "on" ? 1u
                                                              : ParseNumber(meaning);
      if (!number) return std::nullopt;
      value.type = kRegDword;
      AppendDword(value.bytes, *number);
      return value;
    }
    case ValueForm::kText:
      // The text is always written back as a plain string, since it does not record whether the
      // value was expandable.
      value.type = kRegSz;
      value.bytes = WideOfText(meaning);
      return value;
    case ValueForm::kConnection: {
      std::optional<ConnectionSettings> settings = ParseConnectionText(meaning);
      if (!settings) return std::nullopt;
      // Only the present value of the same name lends its fields; with none, or one that does not
      // decode, the parsed settings are written as they are.
      for (const NamedValue& present : now) {
        if (present.name != name) continue;
        if (std::optional<ConnectionSettings> there =
                DecodeConnectionSettings(present.typed->bytes)) {
          // WinINet takes settings whose counter has moved on.
          settings->version = there->version;
          // A present counter of 41 is written as 42.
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
    // The first value of that name wins; each listed value must carry its type, as it is
    // dereferenced.
    if (value.name == name) return &*value.typed;
  }
  return nullptr;
}

}  // namespace

// connections_ is built from settings_, which works because settings_ is declared, and so
// initialized, before it.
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
  // Every item's place is the key's full name plus its value name; the policy item builds its own,
  // since it lives under kPolicyKey.
  const std::string where = Name() + "\\";
  if (failed(ListValues(settings_, values))) return std::nullopt;
  // A watched value that is absent adds no item.
  for (const Watched& watched : kSettingsValues) {
    if (const TypedValue* value = Find(values, watched.name)) {
      add(watched.name, watched, *value, where + watched.name);
    }
  }
  if (failed(ListValues(connections_, values))) return std::nullopt;
  // Every value under Connections becomes an item whatever its name, named "Connections\" plus the
  // value name.
  for (const NamedValue& value : values) {
    const std::string label = "Connection settings (" + value.name + ")";
    // The label's pointers serve only within this call; add has copied the text before label goes.
    add(kConnectionsPrefix + value.name,
        Watched{label.c_str(), label.c_str(), ValueForm::kConnection}, *value.typed,
        where + kConnectionsPrefix + value.name);
  }
  // On the current-user root the policy key is neither read nor watched.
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
  // A change without an item, or one whose new value is kNone, gets no note.
  if (!change.item || change.newValue == kNone) return;
  const std::string& name = change.item->name;
  std::string proxy;
  if (name == "ProxyServer") {
    proxy = change.newValue.substr(change.newValue.find(": ") + 2);
  } else if (name.rfind(kConnectionsPrefix, 0) == 0) {
    std::optional<ConnectionSettings> settings =
        ParseConnectionText(change.newValue.substr(change.newValue.find(":\n") + 2));
    // A connection's proxy counts only when its flags turn the proxy on.
    if (settings && (settings->flags & ConnectionSettings::kProxy)) proxy = settings->proxy;
  }
  if (!proxy.empty() && IsLoopbackProxy(proxy)) change.note = kLoopbackProxyNote;
}

std::int32_t ProxySource::Undo(const PlaceChange& change) const {
  if (!change.item) return kInvalidData;
  const std::string& name = change.item->name;
  RegistryLocation key = settings_;
  std::string valueName = name;
  // A null name marks an item not yet placed; the branches below set it, and an unknown name
  // leaves it null.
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
    // Any name after the policy prefix takes kPolicyValue's form and is written under that name.
    watched = kPolicyValue;
  } else {
    for (const Watched& each : kSettingsValues) {
      if (name == each.name) watched = each;
    }
  }
  if (!watched.name) return kInvalidData;
  std::int32_t status = 0;
  // kNone means the value did not exist when accepted, so undoing the change deletes it.
  if (change.oldValue == kNone) {
    status = DeleteValue(key, valueName);
  } else if (change.oldTyped) {
    // The value as it was accepted, byte for byte.
    status = WriteTypedValue(key, valueName, *change.oldTyped);
  } else {
    // A baseline of an earlier build's record knows the meaning alone: written back from
    // it, keeping what the value there now holds besides.
    std::vector<NamedValue> now;
    // Its status is not checked; with nothing listed, a connection's settings are written as
    // parsed.
    ListValues(key, now);
    std::optional<TypedValue> value = ValueOfText(watched, valueName, change.oldValue, now);
    if (!value) return kInvalidData;
    status = WriteTypedValue(key, valueName, *value);
  }
  // A failed write or delete returns its status before WinINet is told anything.
  if (status != 0) return status;
  // Programs that run read the settings again; a WinINet that cannot be told changes
  // nothing about what was written.
  (void)TellInternetSettingsChanged();
  return 0;
}

std::vector<WatchedKey> ProxySource::Watch() const {
  // These are the same keys Read lists: Internet Settings and Connections on both roots, the
  // policy key only on the machine.
  std::vector<WatchedKey> keys = {{settings_, true}, {connections_, true}};
  if (root_ == RegistryRoot::kLocalMachine) keys.push_back({policy_, true});
  return keys;
}

std::string ProxySource::Name() const {
  // Read uses this name, plus a backslash, as the start of every item's place except the policy
  // one.
  return std::string(RootName(root_)) + "\\" + kInternetSettingsKey;
}

}  // namespace quillfence
