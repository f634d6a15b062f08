// What the guard asks of a browser when it cannot put a profile's setting back itself:
// the reset request a browser reads at its next start, or the browser started at the page
// where the user sets the setting. And whether a browser holds a profile now.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace quillfence {

// Writes the reset request below HKEY_CURRENT_USER\<keyPath>: ToolName (REG_SZ) and
// Timestamp (REG_QWORD, the time now as FILETIME ticks). 0 or the Windows error.
std::uint32_t WriteResetRequest(const std::string& keyPath, const std::string& toolName);

// The program registered under App Paths for an image name ("msedge.exe"), per user first
// and then per machine; empty when neither names one.
std::string RegisteredProgramOf(const std::string& imageName);

// Starts the program registered for imageName with one argument (a settings page). 0, or
// the Windows error; ERROR_FILE_NOT_FOUND when no program is registered.
std::uint32_t StartBrowserAt(const std::string& imageName, const std::string& argument);

// Tests: instead of starting a program, the hook is called with the program's path and
// the argument and its answer is returned. An empty hook restores the real start.
using BrowserStartHook =
    std::function<std::uint32_t(const std::string& program, const std::string& argument)>;
void SetBrowserStartHook(BrowserStartHook hook);

// Whether another process holds the file open without sharing it for writing (how a
// running Firefox holds its profile's parent.lock). A missing file is not held.
bool HeldExclusively(const std::string& path);

// Makes a folder and those above it that are missing; whether it is there now.
bool EnsureFolder(const std::string& folder);

// Deletes a file; 0, or the Windows error (none for a file that is not there).
std::uint32_t RemoveFile(const std::string& path);

}  // namespace quillfence
