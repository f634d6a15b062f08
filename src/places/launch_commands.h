// The commands Windows runs to open a link or a page in a browser: the default value of
// Software\Classes\<ProgID>\shell\open\command for the browsers' link and page ProgIDs
// (ChromeHTML, MSEdgeHTM, BraveHTML, FirefoxURL-<install>, FirefoxHTML-<install>) and of
// Software\Classes\Applications\<browser>.exe\shell\open\command, in HKCU (which the shell
// reads before HKLM's) and in HKLM. A program that adds an address, --load-extension or
// --user-data-dir there, or points the command at another program, rides along with every
// link the user opens.
//
// One keyed row: an item is one command by its key, its text the ProgID and the command;
// its value is kept with its type, and an undo writes the accepted value back exactly. A
// command added that only opens the browser (its own program, the usual "%1" arguments) is
// a browser's install, and a command deleted breaks no link to a hijacker: neither is
// asked about.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/place_source.h"
#include "win/command_line.h"

namespace quillfence {

// What a change of a command brings that the browser's own does not: another program, or
// arguments the old command lacked (for a new command: arguments besides the link's own).
// Empty when it brings neither.
std::string WhatTheCommandGained(const std::string& oldCommand, const std::string& newCommand,
                                 const std::string& expectedProgram);

class LaunchCommandSource : public Source {
 public:
  // classesBelow: the path below each root that holds the classes ("Software\Classes";
  // a test's sandbox gives its own).
  explicit LaunchCommandSource(std::vector<RegistryRoot> roots,
                               std::string classesBelow = "Software\\Classes");
  Shape shape() const override { return Shape::kKeyed; }
  std::optional<PlaceState> Read(SourceReader& reader) const override;
  std::string Name() const override;
  void Describe(PlaceChange& change, const PlaceState& baseline,
                const PlaceState& current) const override;
  bool Asks(const PlaceChange& change) const override;
  std::int32_t Undo(const PlaceChange& change) const override;
  bool Removes(const PlaceChange& change) const override;
  std::vector<WatchedKey> Watch() const override;

 private:
  struct Command {
    RegistryLocation key;  // the command key
    std::string progId;    // as the alert names it
    std::string program;   // the browser's program file the command should start
  };
  std::vector<Command> Commands() const;
  std::optional<Command> CommandOf(const std::string& itemName) const;

  std::vector<RegistryRoot> roots_;
  std::string classes_;
};

}  // namespace quillfence
