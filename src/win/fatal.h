// The last-resort error path: every window procedure and timer callback catches at its
// edge and ends here, with a message box that gives the error's number and description.
#pragma once

#include <exception>
#include <string>
#include <utility>

#include "win/error.h"

namespace quillfence {

// The text of the fatal message box for an error (number in decimal, then the description).
std::string FatalMessageText(const Error& error);

// Shows the fatal message box and ends the process. Never returns.
[[noreturn]] void FatalError(const Error& error);

// Ends the process for the exception that is being handled.
[[noreturn]] void FatalCurrentException();

// Runs body; any exception ends the process through FatalError. For callbacks.
template <typename Body>
decltype(auto) GuardCallback(Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    FatalCurrentException();
  }
}

}  // namespace quillfence
