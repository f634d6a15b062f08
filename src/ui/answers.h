// The answer flags shared by the alert windows and the wait, and the wait itself.
#pragma once

#include <windows.h>

#include <cstdint>

namespace quillfence {

// 16-bit booleans: True is -1, False is 0.
inline constexpr std::int16_t kTrue = -1;
inline constexpr std::int16_t kFalse = 0;

extern std::int16_t AnswerYes;
extern std::int16_t AnswerNo;
extern std::int16_t Answered;

// Clears the flags, shows the window modelessly, beeps, and processes window messages
// until a button (or the window's close) has set Answered. Returns AnswerYes == True.
bool WaitForAnswer(HWND window);

// Sets the flags for a YES or a NO, in the order the alerts set them.
void SetAnswer(bool yes);

}  // namespace quillfence
