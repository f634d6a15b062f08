// The guards that run from one program file in this session. The installer ends those of
// the installed copy before it replaces or removes that file; a portable copy elsewhere
// and other users' guards go on running.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillfence {

// The processes of this session whose image is the file at exePath (compared as full
// paths, ignoring case).
std::vector<std::uint32_t> GuardsRunningFrom(const std::wstring& exePath);

// Ends those processes at once and waits up to timeoutMs for them to be gone; the number
// that were ended. Forced: a polite close would reach an open alert, whose close means
// YES, and the guard has stored every decision already.
int EndGuardsRunningFrom(const std::wstring& exePath, std::uint32_t timeoutMs);

}  // namespace quillfence
