/*
 * Lists, reads, explains, judges and undoes the registry commands that open a browser's links. For
 * each root, Commands() builds the command keys from the fixed ProgIDs, the Firefox ProgIDs found
 * under the classes key, and the Applications entries. Read turns each command that exists into an
 * item named by its location, with text "<ProgID>: <value>". CommandOf maps that name back to its
 * command, so Describe, Asks and Undo work from a change alone. WhatTheCommandGained compares the
 * old and new command lines: its text is both the alert's note and the reason to ask.
 */
#include "places/launch_commands.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

#include "places/shortcut_source.h"
#include "settings/registry_key.h"
#include "win/command_line.h"

namespace quillfence {
namespace {

// The status given for a command key with no readable default value, and by Undo for a change it
// cannot map to a command.
constexpr std::int32_t kInvalidData = 13;
constexpr char kCommandPath[] = "\\shell\\open\\command";

// The ProgIDs of the browsers' links and pages, with the program each starts.
struct Known {
  const char* name;  // a ProgID, or with a trailing '-' the start of one
  const char* program;
};
// Entries ending in '-' are matched only by prefix, in FirefoxIds and CommandOf; Commands adds the
// others as they stand.
constexpr Known kProgIds[] = {
    {"ChromeHTML", "chrome.exe"},   {"MSEdgeHTM", "msedge.exe"},     {"BraveHTML", "brave.exe"},
    {"FirefoxURL-", "firefox.exe"}, {"FirefoxHTML-", "firefox.exe"},
};
constexpr const char* kApplications[] = {"chrome.exe", "msedge.exe", "brave.exe", "firefox.exe"};

// What a browser's own command carries besides its program: the link, and the switches
// that keep the link from being read as one.
constexpr const char* kLinkArguments[] = {"%1", "%l", "--single-argument", "--", "-osint", "-url"};

std::string Lower(std::string text) {
  // The cast to unsigned char keeps tolower defined for bytes above 127; only single bytes are
  // lowered.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool StartsWithNoCase(const std::string& text, const std::string& start) {
  // Only the first start.size() characters are compared, so "firefoxurl-abc" starts with
  // "FirefoxURL-".
  return text.size() >= start.size() && Lower(text.substr(0, start.size())) == Lower(start);
}

std::string FileName(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  // "C:\b\chrome.exe" gives "chrome.exe"; a path with no separator is returned whole.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The command of an item's text ("<ProgID>: <command>").
std::string CommandOfText(const std::string& text) {
  // Splits at the first ": ", the separator Read puts after the ProgID; a text without one gives
  // an empty command.
  const std::size_t colon = text.find(": ");
  return colon == std::string::npos ? std::string() : text.substr(colon + 2);
}

// The Firefox ProgIDs found below a root's classes, kept while the classes key's subkeys
// stay as they are: listing thousands of class names at every check would be waste.
struct FoundIds {
  // 0 when the key gave no write time; since a hit needs a nonzero stamp, such an entry never
  // matches and the next call lists again.
  std::uint64_t lastWrite = 0;
  std::vector<std::string> names;
};
// Shared by every source and guarded by foundMutex; each classes location keeps its own entry.
std::mutex foundMutex;
std::map<RegistryLocation, FoundIds> found;

std::vector<std::string> FirefoxIds(const RegistryLocation& classes) {
  RegistryKey key;
  // A classes key that cannot be opened gives no Firefox ProgIDs, and nothing is kept for it.
  if (key.Open(classes, RegistryKey::kQueryValues | RegistryKey::kListSubkeys) != 0) return {};
  KeyStamp stamp;
  const bool stamped = key.Stamp(stamp) == 0 && stamp.lastWrite != 0;
  {
    std::lock_guard lock(foundMutex);
    auto kept = found.find(classes);
    if (stamped && kept != found.end() && kept->second.lastWrite == stamp.lastWrite) {
      return kept->second.names;
    }
  }
  // The listing runs outside the lock, so two callers may list at once; the later store wins.
  std::vector<std::string> subkeys;
  key.ListSubkeys(subkeys);
  std::vector<std::string> names;
  for (const std::string& name : subkeys) {
    for (const Known& known : kProgIds) {
      const std::string start = known.name;
      // The name must be longer than the prefix, so a bare "FirefoxURL-" is not taken; the two
      // prefixes never both match one name.
      if (start.back() == '-' && name.size() > start.size() && StartsWithNoCase(name, start)) {
        names.push_back(name);
      }
    }
  }
  // Sorted, so the commands come in the same order whatever order the listing gives.
  std::sort(names.begin(), names.end());
  std::lock_guard lock(foundMutex);
  found[classes] = {stamped ? stamp.lastWrite : 0, names};
  return names;
}

std::vector<std::string> Words(const std::vector<std::string>& arguments) {
  std::vector<std::string> words;
  for (const std::string& argument : arguments) words.push_back(Lower(argument));
  return words;
}

bool IsLinkArgument(const std::string& word) {
  return std::any_of(std::begin(kLinkArguments), std::end(kLinkArguments),
                     [&](const char* known) { return word == known; });
}

// At most this much of what a command gained is said in the alert's line: the rest is in
// the new value above it.
constexpr std::size_t kMostSaid = 300;

}  // namespace

// Example: old arguments "--single-argument %1", new "--flag --single-argument %1", same program:
// each old word is consumed once and "it passes --flag" is returned.
std::string WhatTheCommandGained(const std::string& oldCommand, const std::string& newCommand,
                                 const std::string& expectedProgram) {
  const CommandLine now = SplitCommandLine(newCommand);
  std::string said;
  if (oldCommand.empty()) {
    // A new command is compared by file name only, case-insensitively, since the browser's install
    // folder varies.
    if (Lower(FileName(now.program)) != Lower(expectedProgram)) {
      said = "it starts " + now.program + ", not the browser";
    }
  } else if (Lower(SplitCommandLine(oldCommand).program) != Lower(now.program)) {
    said = "it starts another program: " + now.program;
  }
  std::vector<std::string> before;
  // The old words act as a multiset: old "%1" and new "%1 %1" report the second "%1".
  if (!oldCommand.empty()) before = Words(SplitCommandLine(oldCommand).arguments);
  std::string added;
  for (const std::string& argument : now.arguments) {
    const std::string word = Lower(argument);
    // For a new command only the link's own arguments are passed over; every other argument is
    // reported.
    if (oldCommand.empty() ? IsLinkArgument(word)
                           : std::find(before.begin(), before.end(), word) != before.end()) {
      // Each word of the old command covers one of the new.
      if (!oldCommand.empty()) before.erase(std::find(before.begin(), before.end(), word));
      continue;
    }
    if (!added.empty()) added += ' ';
    added += argument;
  }
  if (!added.empty()) {
    if (added.size() > kMostSaid) added = added.substr(0, kMostSaid) + "...";
    if (!said.empty()) said += "; ";
    // Both findings join as "it starts another program: X; it passes Y".
    said += "it passes " + added;
  }
  return said;
}

LaunchCommandSource::LaunchCommandSource(std::vector<RegistryRoot> roots, std::string classesBelow)
    : roots_(std::move(roots)), classes_(std::move(classesBelow)) {}

// Each key is <classes>\<ProgID>\shell\open\command, listed root by root.
std::vector<LaunchCommandSource::Command> LaunchCommandSource::Commands() const {
  std::vector<Command> commands;
  for (RegistryRoot root : roots_) {
    const RegistryLocation classes{root, classes_};
    auto add = [&](const std::string& progId, const std::string& program) {
      commands.push_back({classes.Sub(progId + kCommandPath), progId, program});
    };
    for (const Known& known : kProgIds) {
      // Prefix entries are skipped here; their concrete names come from FirefoxIds.
      if (std::string(known.name).back() != '-') add(known.name, known.program);
    }
    for (const std::string& name : FirefoxIds(classes)) add(name, "firefox.exe");
    for (const char* program : kApplications) add(std::string("Applications\\") + program, program);
  }
  return commands;
}

std::optional<LaunchCommandSource::Command> LaunchCommandSource::CommandOf(
    const std::string& itemName) const {
  for (RegistryRoot root : roots_) {
    // The item name must begin with the root's name and the classes path, as LocationName formed
    // it in Read.
    const std::string start = std::string(RootName(root)) + "\\" + classes_ + "\\";
    if (itemName.rfind(start, 0) != 0) continue;
    const std::string rest = itemName.substr(start.size());
    // min keeps the subtraction from wrapping when rest is shorter than the command path.
    const std::size_t tail = rest.size() - std::min(rest.size(), sizeof kCommandPath - 1);
    // The first root whose prefix matches decides: a wrong ending or empty ProgID ends the search.
    if (rest.size() <= sizeof kCommandPath - 1 || rest.substr(tail) != kCommandPath) break;
    const std::string progId = rest.substr(0, tail);
    std::string program;
    for (const Known& known : kProgIds) {
      const std::string name = known.name;
      // Later matches overwrite earlier ones; a Firefox prefix needs no install part after it
      // here.
      if (name.back() == '-' ? StartsWithNoCase(progId, name) : Lower(progId) == Lower(name)) {
        program = known.program;
      }
    }
    for (const char* application : kApplications) {
      if (Lower(progId) == Lower(std::string("Applications\\") + application))
        program = application;
    }
    // A ProgID of no known browser is not one of this source's commands.
    if (program.empty()) break;
    return Command{RegistryLocation{root, classes_}.Sub(rest), progId, program};
  }
  return std::nullopt;
}

std::optional<PlaceState> LaunchCommandSource::Read(SourceReader& reader) const {
  PlaceState state;
  for (const Command& command : Commands()) {
    std::optional<TypedValue> value;
    const std::int32_t status =
        reader.Key(command.key).Use([&](const RegistryKey& key) { return key.Read("", value); });
    // A command that is absent is no item, so one that appears later shows as added.
    if (status == kNotFound) continue;
    const std::string name = LocationName(command.key);
    if (status != 0 || !value) {
      state.unreadable.push_back({name, name, status != 0 ? status : kInvalidData});
      continue;
    }
    // The ProgID before ": " is what CommandOfText later strips.
    state.items.push_back({name, command.progId + ": " + TypedValueText(*value), *value});
  }
  return state;
}

std::string LaunchCommandSource::Name() const {
  return "the browsers' launch commands";
}

void LaunchCommandSource::Describe(PlaceChange& change, const PlaceState&,
                                   const PlaceState&) const {
  // A deleted command has nothing to describe.
  if (!change.item || change.newValue == kNone) return;
  const std::optional<Command> command = CommandOf(change.item->name);
  if (!command) return;
  const std::string now = CommandOfText(change.newValue);
  std::string arguments;
  // The arguments are joined with spaces so UrlsIn sees each one separately.
  for (const std::string& argument : SplitCommandLine(now).arguments) arguments += argument + ' ';
  change.lookups = UrlsIn(arguments);
  // With no old value the change is judged as a new command.
  const std::string before = change.oldValue == kNone ? "" : CommandOfText(change.oldValue);
  const std::string gained = WhatTheCommandGained(before, now, command->program);
  if (!gained.empty()) change.note = "Every link you open goes through this: " + gained + ".";
}

bool LaunchCommandSource::Asks(const PlaceChange& change) const {
  if (!change.item) return true;
  // A deleted command is never asked about.
  if (!change.itemAdded && !change.itemChanged) return false;  // deleted: no hijack
  const std::optional<Command> command = CommandOf(change.item->name);
  // A change this source cannot map is asked about rather than passed.
  if (!command) return true;
  const std::string before = change.itemAdded ? "" : CommandOfText(change.oldValue);
  return !WhatTheCommandGained(before, CommandOfText(change.newValue), command->program).empty();
}

// True when the command had no accepted value, so undoing it removes it.
bool LaunchCommandSource::Removes(const PlaceChange& change) const {
  return change.oldValue == kNone;
}

std::int32_t LaunchCommandSource::Undo(const PlaceChange& change) const {
  if (!change.item) return kInvalidData;
  const std::optional<Command> command = CommandOf(change.item->name);
  if (!command) return kInvalidData;
  if (change.oldValue != kNone) {
    // The accepted command back, with its type (an expandable text stays one).
    if (change.oldTyped) return WriteTypedValue(command->key, "", *change.oldTyped);
    return WriteTextValue(command->key, "", CommandOfText(change.oldValue));
  }
  // A command that was not there: it goes, and so do the keys made for it that hold
  // nothing else, so that the shell reads the machine's command (or none) again.
  if (std::int32_t status = DeleteValue(command->key, "")) return status;
  RegistryLocation key = command->key;
  const std::string top = std::string(classes_) + "\\" + command->progId;
  // Walks up from the command key to <classes>\<ProgID>: "...\ChromeHTML\shell\open\command", then
  // "open", "shell", "ChromeHTML", deleting each key while it is empty.
  while (key.path.size() > top.size() || key.path == top) {
    RegistryKey open;
    // A key that cannot be opened or listed ends the walk without failing the undo; the value is
    // already gone.
    if (open.Open(key, RegistryKey::kQueryValues | RegistryKey::kListSubkeys) != 0) break;
    std::vector<NamedValue> values;
    std::vector<std::string> subkeys;
    if (open.ListValues(values) != 0 || open.ListSubkeys(subkeys) != 0) break;
    // Closed before the key is deleted through its parent.
    open.Close();
    if (!values.empty() || !subkeys.empty()) break;
    const std::size_t slash = key.path.find_last_of('\\');
    const RegistryLocation parent{key.root, key.path.substr(0, slash), key.view};
    // The walk stops after deleting the ProgID key itself, or when a deletion fails.
    if (DeleteKey(parent, key.path.substr(slash + 1)) != 0 || key.path == top) break;
    key = parent;
  }
  return 0;
}

std::vector<WatchedKey> LaunchCommandSource::Watch() const {
  std::vector<WatchedKey> keys;
  for (RegistryRoot root : roots_) {
    // A ProgID made anew (a Firefox install's own name among them) is a subkey of the
    // classes.
    keys.push_back({RegistryLocation{root, classes_}, false, false});
  }
  for (const Command& command : Commands()) {
    // Every command path ends in the command path, so this leaves <classes>\<ProgID>, the key
    // watched for each command.
    const std::size_t cut = command.key.path.size() - (sizeof kCommandPath - 1);
    keys.push_back(
        {{command.key.root, command.key.path.substr(0, cut), command.key.view}, true, true});
  }
  return keys;
}

}  // namespace quillfence
