// Where a registry key is: its root, its path below the root and the view it is reached
// through. The one way the program names a key, from the engine down to the settings
// layer; only the settings store's location texts ("HKCU", an INI file's path) and the
// key enumerator's root handle values, which their callers choose at run time, spell a
// root otherwise.
#pragma once

#include <compare>
#include <cstdint>
#include <string>

#include "settings/registry_view.h"

namespace quillfence {

enum class RegistryRoot { kCurrentUser, kLocalMachine };

struct RegistryLocation {
  RegistryRoot root = RegistryRoot::kCurrentUser;
  std::string path;
  RegistryView view = RegistryView::kDefault;

  // The key below this one.
  RegistryLocation Sub(const std::string& name) const { return {root, path + "\\" + name, view}; }

  auto operator<=>(const RegistryLocation&) const = default;
  bool operator==(const RegistryLocation&) const = default;
};

// "HKCU" or "HKLM": how a root is written where a text names it.
inline const char* RootName(RegistryRoot root) {
  return root == RegistryRoot::kCurrentUser ? "HKCU" : "HKLM";
}

// A root's handle value (HKEY_CURRENT_USER is 0x80000001), as the key enumerator's callers
// and the settings store's location texts hand a root to the registry.
inline std::int32_t RootValue(RegistryRoot root) {
  return static_cast<std::int32_t>(root == RegistryRoot::kCurrentUser ? 0x80000001u : 0x80000002u);
}

// A key as the log names it: "HKLM\SOFTWARE\...", with " (32-bit)" for that view, and
// a value's name after the key when one is given.
inline std::string LocationName(const RegistryLocation& key, const std::string& value = "") {
  std::string name = std::string(RootName(key.root)) + "\\" + key.path;
  if (!value.empty()) name += "\\" + value;
  if (key.view == RegistryView::k32Bit) name += " (32-bit)";
  return name;
}

}  // namespace quillfence
