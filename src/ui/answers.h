// The answer flags shared by the alert windows and the wait, and the wait itself.
#pragma once

#include <windows.h>

#include <cstdint>

#include "win/bool16.h"

namespace quillfence {

extern std::int16_t AnswerYes;
extern std::int16_t AnswerNo;
extern std::int16_t Answered;

// Clears the flags, shows the window modelessly, beeps, and processes window messages
// until a button (or the window's close) has set Answered. Returns AnswerYes == True.
bool WaitForAnswer(HWND window);

// Sets the flags for a YES or a NO, in the order the alerts set them.
void SetAnswer(bool yes);

}  // namespace quillfence
