// What the guard asks of the system for undos that only a browser can do, or that must wait
// for it: starting an installed browser the way the shell does (found by its image name
// under the registry's App Paths, the user's entry first, then the machine's) at the page
// where the user sets a setting or removes an extension, setting a browser's reset trigger
// for clean-up tools, seeing whether a browser holds its profile's lock file, and making
// and removing files and folders of a profile.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace quillfence {

// Starts the program App Paths registers for imageName ("msedge.exe") with arguments
// (UTF-8). 0, or the Windows error code; ERROR_FILE_NOT_FOUND when no program is
// registered.
std::uint32_t StartBrowserAt(const std::string& imageName, const std::string& arguments);

// Tests: instead of starting the program it found, StartBrowserAt calls the hook with the
// program's path and the arguments and returns its answer, so that no real browser starts.
// An empty hook restores the real start.
using BrowserStartHook =
    std::function<std::uint32_t(const std::string& program, const std::string& arguments)>;
void SetBrowserStartHook(BrowserStartHook hook);

// Sets a browser's reset trigger for clean-up tools: below HKEY_CURRENT_USER\<keyPath>,
// ToolName (REG_SZ) and Timestamp (REG_QWORD, the time now as FILETIME ticks). 0 or the
// Windows error code.
std::uint32_t WriteResetTrigger(const std::string& keyPath, const std::string& toolName);

// Whether another process holds the file open without sharing it for reading (how a
// running Firefox holds its profile's parent.lock). A missing file is not held.
bool HeldExclusively(const std::string& path);

// Makes a folder and those above it that are missing; whether it is there now.
bool EnsureFolder(const std::string& folder);

// Deletes a file; 0 (also when it is already gone) or the Windows error code.
std::uint32_t RemoveFile(const std::string& path);

// Deletes a file, or a folder with everything below it; a read-only file too. 0 (also
// when it is already gone) or the Windows error code.
std::uint32_t DeletePath(const std::string& path);

}  // namespace quillfence
