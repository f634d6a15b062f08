// What an organisation sets for the guard through Group Policy (or anything that writes the
// same policy keys): groups forced on or off, answers given without asking, lists of values
// that are never asked about, "Start with Windows" and whether the user may stop protection.
// Every policy the guard reads is a row of PolicyTable(); the administrative template that
// ships with the guard defines exactly these.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/place_source.h"
#include "settings/change_watch.h"
#include "engine/watched_place.h"

namespace quillfence {

// Below HKLM, and for the policies a user may be given, below HKCU as well. Both need an
// administrator to write on Windows.
inline constexpr char kPolicyKey[] = "SOFTWARE\\Policies\\Quillfence";

// An answer an organisation gives for a group instead of asking.
enum class ManagedAnswer { kAsk = 0, kUndoAlways = 1, kKeepAndLog = 2 };

enum class PolicyType {
  kDword,  // a REG_DWORD value in the policy key
  kList,   // a subkey whose values (any names) each hold one REG_SZ entry
};

// What a policy sets.
enum class PolicyField {
  kWatchGroup,             // 1 watched, 0 not, whatever the user chose
  kAnswerGroup,            // a ManagedAnswer
  kStartWithWindows,       // 1 started at log-on, 0 not
  kAllowStop,              // 0: "Stop Protection" is not offered
  kAllowedExtensions,      // extension IDs
  kAllowedHosts,           // host names of pages and search engines (a.example also
                           // allows www.a.example)
  kAllowedShortcutTargets  // the programs a browser shortcut may start
};

struct PolicyInfo {
  std::string name;       // the template's policy name
  std::string key;        // kPolicyKey, or a subkey of it for a list
  std::string valueName;  // empty for a list
  PolicyType type = PolicyType::kDword;
  // Read from HKCU as well (HKLM wins); lists of allowed values are the machine's alone.
  bool userToo = false;
  PolicyField field = PolicyField::kWatchGroup;
  PlaceGroup group = PlaceGroup::kInternetExplorer;  // for the two group fields
};

// Every policy the guard reads, in the order the template lists them.
const std::vector<PolicyInfo>& PolicyTable();

struct Policies {
  // Set: the group is watched (or not) whatever the user chose.
  std::array<std::optional<bool>, kPlaceGroupCount> watch{};
  std::array<ManagedAnswer, kPlaceGroupCount> answer{};
  std::optional<bool> startWithWindows;
  bool stopAllowed = true;
  std::vector<std::string> allowedExtensions;
  std::vector<std::string> allowedHosts;
  std::vector<std::string> allowedShortcutTargets;

  bool operator==(const Policies&) const = default;
  bool any() const { return *this != Policies{}; }
  std::optional<bool> watchOf(PlaceGroup group) const {
    return watch[static_cast<std::size_t>(group)];
  }
  ManagedAnswer answerOf(PlaceGroup group) const { return answer[static_cast<std::size_t>(group)]; }
};

// The policies as the registry holds them now: HKLM's, then HKCU's where a policy may be
// the user's and the machine sets none. A value of the wrong type, or out of range, is no
// policy.
Policies ReadPolicies();

// Whether a change brings only what the organisation's lists allow: every extension ID,
// host or shortcut target it is about is on the list that fits it. `database` is the
// spyware list the change's lookups go to; `shortcut` says the change is a shortcut's.
bool AllowedByPolicy(const Policies& policies, const PlaceChange& change,
                     std::optional<DatabaseKind> database, bool shortcut);

// What an unattended install set for every user of the machine (msiexec's public
// properties): the value under kMachineDefaultsKey in HKLM, a REG_DWORD 0 or 1; nothing
// when none is set. A user's own stored choice goes before it, a policy before both.
inline constexpr char kMachineDefaultsKey[] = "SOFTWARE\\Quillfence\\Defaults";
std::optional<bool> MachineDefault(const std::string& valueName);

// The policy keys of the machine and of the user, with everything below them: a change
// there makes the guard read its policies again.
std::vector<WatchedKey> PolicyWatchKeys();

// "www.Example.com/path" -> "www.example.com"; empty when the text names no host.
std::string PolicyHostOf(const std::string& text);

}  // namespace quillfence
