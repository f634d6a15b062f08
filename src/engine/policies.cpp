/*
 * Reads the organisation's policies from the registry into a Policies value, and decides whether a
 * change brings only values the organisation's lists allow. PolicyTable builds one row per policy
 * once, and ReadPolicies walks those rows. For each row it tries HKLM and then, where the row
 * allows it, HKCU, and takes the first root that holds a usable value. AllowedByPolicy checks a
 * change's lookups against the fitting list. Extension IDs and shortcut targets match without
 * regard to case; hosts match themselves or any name below them, as reduced by PolicyHostOf.
 */
#include "engine/policies.h"

#include <windows.h>

#include <algorithm>

#include "win/text.h"
#include "win/unique.h"

namespace quillfence {
namespace {

// The name a group's policies take after "Watch" and "Answer".
std::string GroupWord(PlaceGroup group) {
  // Internet Explorer's word is fixed here; every other group's word is cut from its option name.
  if (group == PlaceGroup::kInternetExplorer) return "InternetExplorer";
  // "WatchExtensions" -> "Extensions"
  return std::string(InfoOf(group).option).substr(5);
}

std::string Lower(std::string text) {
  // The cast to unsigned char keeps bytes above 127 valid arguments for std::tolower.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Gives nullopt when the key cannot be opened, the value is missing, or the value is not a
// REG_DWORD of exactly four bytes; callers then try the next root.
std::optional<DWORD> ReadDword(HKEY root, const std::string& key, const std::string& value) {
  UniqueHkey opened;
  if (::RegOpenKeyExW(root, Widen(key).c_str(), 0, KEY_QUERY_VALUE, opened.put()) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  DWORD type = 0, data = 0, size = sizeof(data);
  if (::RegQueryValueExW(opened.get(), Widen(value).c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof(data)) {
    return std::nullopt;
  }
  return data;
}

// The entries of a list key; none when the key does not exist. Entries that are not text,
// or are empty, are no entries.
std::optional<std::vector<std::string>> ReadList(HKEY root, const std::string& key) {
  UniqueHkey opened;
  if (::RegOpenKeyExW(root, Widen(key).c_str(), 0, KEY_QUERY_VALUE, opened.put()) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::vector<std::string> entries;
  // Enumerates until ERROR_NO_MORE_ITEMS; an index that fails, for instance one whose name does
  // not fit 256 characters, is skipped rather than ending the list.
  for (DWORD index = 0;; ++index) {
    wchar_t name[256];
    DWORD nameLength = 256;
    DWORD type = 0, size = 0;
    // The null data buffer makes this call report only the data's size, so the buffer below can be
    // sized to fit.
    LONG status =
        ::RegEnumValueW(opened.get(), index, name, &nameLength, nullptr, &type, nullptr, &size);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS) continue;
    if (type != REG_SZ && type != REG_EXPAND_SZ) continue;
    // One wide character is added beyond the reported size, so the text stays terminated even when
    // the stored data lacks a terminator: 10 bytes give 6 characters and a dataSize of 12.
    std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
    DWORD dataSize = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    if (::RegQueryValueExW(opened.get(), name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                           &dataSize) != ERROR_SUCCESS) {
      continue;
    }
    // Cuts at the first NUL, dropping the terminator and any padding.
    data.resize(std::wcslen(data.c_str()));
    std::string entry = Narrow(data);
    // Spaces around an entry typed into the list box are no part of it.
    const auto first = entry.find_first_not_of(" \t");
    if (first == std::string::npos) continue;
    // "  a.example\t" becomes "a.example"; an entry of only blanks was dropped just above.
    entry = entry.substr(first, entry.find_last_not_of(" \t") - first + 1);
    entries.push_back(entry);
  }
  // A key that exists but holds no text entries gives an empty list, not nullopt.
  return entries;
}

bool OnList(const std::vector<std::string>& list, const std::string& text) {
  const std::string lower = Lower(text);
  return std::any_of(list.begin(), list.end(),
                     [&](const std::string& entry) { return Lower(entry) == lower; });
}

// The host is the listed one or below it: "example.com" allows "www.example.com".
bool HostOnList(const std::vector<std::string>& list, const std::string& host) {
  // The host comes from PolicyHostOf, so it is already lower case.
  if (host.empty()) return false;
  return std::any_of(list.begin(), list.end(), [&](const std::string& entry) {
    const std::string allowed = Lower(PolicyHostOf(entry));
    if (allowed.empty()) return false;
    if (host == allowed) return true;
    return host.size() > allowed.size() &&
           host.compare(host.size() - allowed.size(), allowed.size(), allowed) == 0 &&
           host[host.size() - allowed.size() - 1] == '.';
  });
}

}  // namespace

const std::vector<PolicyInfo>& PolicyTable() {
  // Built once on first use and shared by every later call.
  static const std::vector<PolicyInfo> table = [] {
    std::vector<PolicyInfo> rows;
    const std::string key = kPolicyKey;
    for (const GroupInfo& info : SwitchableGroups()) {
      rows.push_back({"Watch" + GroupWord(info.group), key, info.option, PolicyType::kDword, true,
                      PolicyField::kWatchGroup, info.group});
    }
    // Answer rows cover Internet Explorer as well as the switchable groups, while Watch rows cover
    // only the switchable groups.
    std::vector<PlaceGroup> answered = {PlaceGroup::kInternetExplorer};
    for (const GroupInfo& info : SwitchableGroups()) answered.push_back(info.group);
    for (PlaceGroup group : answered) {
      rows.push_back({"Answer" + GroupWord(group), key, "Answer" + GroupWord(group),
                      PolicyType::kDword, true, PolicyField::kAnswerGroup, group});
    }
    rows.push_back({"StartWithWindows", key, "StartWithWindows", PolicyType::kDword, true,
                    PolicyField::kStartWithWindows});
    rows.push_back({"AllowStopProtection", key, "AllowStopProtection", PolicyType::kDword, true,
                    PolicyField::kAllowStop});
    rows.push_back({"AllowedExtensions", key + "\\AllowedExtensions", "", PolicyType::kList, false,
                    PolicyField::kAllowedExtensions});
    rows.push_back({"AllowedHosts", key + "\\AllowedHosts", "", PolicyType::kList, false,
                    PolicyField::kAllowedHosts});
    rows.push_back({"AllowedShortcutTargets", key + "\\AllowedShortcutTargets", "",
                    PolicyType::kList, false, PolicyField::kAllowedShortcutTargets});
    return rows;
  }();
  return table;
}

Policies ReadPolicies() {
  Policies policies;
  for (const PolicyInfo& info : PolicyTable()) {
    // HKLM is tried first, so a machine value wins over the user's.
    std::vector<HKEY> roots = {HKEY_LOCAL_MACHINE};
    if (info.userToo) roots.push_back(HKEY_CURRENT_USER);
    if (info.type == PolicyType::kList) {
      std::optional<std::vector<std::string>> list;
      for (HKEY root : roots) {
        if ((list = ReadList(root, info.key))) break;
      }
      // With no list key, the list keeps its default and stays empty.
      if (!list) continue;
      switch (info.field) {
        case PolicyField::kAllowedExtensions:
          policies.allowedExtensions = std::move(*list);
          break;
        case PolicyField::kAllowedHosts:
          policies.allowedHosts = std::move(*list);
          break;
        // kAllowedShortcutTargets is the only other list field the table holds.
        default:
          policies.allowedShortcutTargets = std::move(*list);
          break;
      }
      continue;
    }
    const std::size_t group = static_cast<std::size_t>(info.group);
    for (HKEY root : roots) {
      const std::optional<DWORD> value = ReadDword(root, info.key, info.valueName);
      if (!value) continue;
      const bool isSwitch = *value <= 1;
      switch (info.field) {
        case PolicyField::kWatchGroup:
          // Inside the switch, continue moves on to the next root, so an out-of-range value in
          // HKLM lets HKCU's value count.
          if (!isSwitch) continue;
          policies.watch[group] = *value == 1;
          break;
        case PolicyField::kAnswerGroup:
          // 0 to 2 are the ManagedAnswer values.
          if (*value > 2) continue;
          policies.answer[group] = static_cast<ManagedAnswer>(*value);
          break;
        case PolicyField::kStartWithWindows:
          if (!isSwitch) continue;
          policies.startWithWindows = *value == 1;
          break;
        case PolicyField::kAllowStop:
          if (!isSwitch) continue;
          policies.stopAllowed = *value == 1;
          break;
        default:
          continue;
      }
      // The first root with a valid value settles the row.
      break;
    }
  }
  return policies;
}

std::optional<bool> MachineDefault(const std::string& valueName) {
  const std::optional<DWORD> value = ReadDword(HKEY_LOCAL_MACHINE, kMachineDefaultsKey, valueName);
  // Any value other than 0 or 1 reads as unset.
  if (!value || *value > 1) return std::nullopt;
  return *value == 1;
}

std::vector<WatchedKey> PolicyWatchKeys() {
  return {{{RegistryRoot::kLocalMachine, kPolicyKey, RegistryView::kDefault}, true, true},
          {{RegistryRoot::kCurrentUser, kPolicyKey, RegistryView::kDefault}, true, true}};
}

std::string PolicyHostOf(const std::string& text) {
  std::string rest = text;
  const auto scheme = rest.find("://");
  if (scheme != std::string::npos) rest = rest.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  const auto at = rest.rfind('@');
  if (at != std::string::npos) rest = rest.substr(at + 1);
  rest = rest.substr(0, rest.find(':'));
  while (!rest.empty() && rest.back() == '.') rest.pop_back();
  if (rest.empty() || rest.find_first_of(" \t\\") != std::string::npos) return {};
  return Lower(rest);
}

bool AllowedByPolicy(const Policies& policies, const PlaceChange& change,
                     std::optional<DatabaseKind> database, bool shortcut) {
  // A removal brings nothing: it is asked about as ever.
  if (change.item ? !change.itemAdded && !change.itemChanged : change.newValue == kNone) {
    return false;
  }
  const auto hostsAllowed = [&] {
    return std::all_of(change.lookups.begin(), change.lookups.end(), [&](const std::string& page) {
      return HostOnList(policies.allowedHosts, PolicyHostOf(page));
    });
  };
  // A listed program allows the shortcut, but not the pages its arguments open (the
  // browser itself may be on the list).
  if (shortcut) {
    // A change with no lookups passes the host test, since all_of over nothing is true; the target
    // itself must still be on the list.
    return !change.pointsTo.empty() && OnList(policies.allowedShortcutTargets, change.pointsTo) &&
           hostsAllowed();
  }
  // Without lookups, or without a known database, nothing shows what the change brings, so it is
  // asked about.
  if (change.lookups.empty() || !database) return false;
  if (*database == DatabaseKind::kExtension) {
    return std::all_of(change.lookups.begin(), change.lookups.end(), [&](const std::string& id) {
      return OnList(policies.allowedExtensions, id);
    });
  }
  // Changes that go to the BHO database are never allowed by policy.
  if (*database == DatabaseKind::kBho) return false;
  return hostsAllowed();
}

}  // namespace quillfence
