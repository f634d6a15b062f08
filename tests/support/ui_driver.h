// Drives our windows in the test process the way a user's input would, from inside the
// message loops that the code under test runs.
#pragma once

#include <windows.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

namespace quillfence::test {

// Runs `step` once from a thread timer after `delayMs`, inside whatever message loop is
// running then (for example the wait for an answer).
void RunSoon(std::function<void()> step, UINT delayMs = 50);

// A left click on a child control, as mouse messages at its centre.
void ClickControl(HWND control);

// Real key strokes through the system's input queue, in order: each a virtual key and
// whether it is the key's release.
void SendKeys(std::initializer_list<std::pair<WORD, bool>> strokes);

// Processes messages for the given time.
void PumpFor(DWORD milliseconds);

// Processes messages until the condition holds or the time runs out; returns the condition.
bool PumpUntil(const std::function<bool()>& condition, DWORD timeoutMs);

std::string WindowText(HWND window);
bool IsTopmost(HWND window);

// The value the details alert shows in its field of that name (with or without the mark of
// the changed field), from the window of any process; empty when it has no such field.
std::string FieldText(HWND alert, const std::string& name);

}  // namespace quillfence::test
