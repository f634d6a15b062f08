// What the guard asks of the system for undos that only a browser can do, or that must wait
// for it: starting an installed program the way the shell does (found by its image name
// under the registry's App Paths, the user's first, then the machine's, and started with
// ShellExecuteEx), setting a browser's reset trigger, seeing whether a browser holds its
// profile's lock file, and removing a side-loaded file or folder.
#pragma once

#include <cstdint>
#include <string>

namespace quillfence {

// The full path of an installed program's executable ("msedge.exe"), empty when no App
// Paths entry names one.
std::string AppPathOf(const std::string& imageName);

// Starts program with arguments (UTF-8); 0 or the Windows error code.
std::uint32_t StartProgram(const std::string& program, const std::string& arguments);

// Sets a browser's reset trigger for clean-up tools: below the user's key, ToolName (a
// text) and Timestamp (a 64-bit number, the present time as a FILETIME). 0 or the Windows
// error code.
std::uint32_t WriteResetTrigger(const std::string& keyPath, const std::string& toolName);

// Whether another program holds the file open and shares it with no one (a running
// Firefox holds its profile's parent.lock so). False when the file is missing.
bool FileHeldExclusively(const std::string& path);

// Deletes a file, or a folder with everything below it. 0 (also when it is already gone)
// or the Windows error code.
std::uint32_t DeletePath(const std::string& path);

}  // namespace quillfence
