/*
 * Turns an Error, or any exception caught at a callback edge, into one task-modal error box and
 * then ends the process with exit code 1.
 */
#include "win/fatal.h"

#include <windows.h>

#include <cstdlib>

#include "win/text.h"

namespace quillfence {

std::string FatalMessageText(const Error& error) {
  std::string text = "Run-time error '" + std::to_string(error.number()) + "':\r\n\r\n";
  text += error.description();
  return text;
}

void FatalError(const Error& error) {
  std::string caption = error.source().empty() ? std::string("Quillfence") : error.source();
  ::MessageBoxW(nullptr, Widen(FatalMessageText(error)).c_str(), Widen(caption).c_str(),
                MB_OK | MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND);
  ::ExitProcess(1);
}

// Must run inside a catch handler, because the bare throw rethrows the exception being handled.
// The bad_alloc handler sits ahead of the std::exception handler it derives from.
void FatalCurrentException() {
  try {
    throw;
  } catch (const Error& error) {
    FatalError(error);
  } catch (const std::bad_alloc&) {
    FatalError(Error(7, "", "Out of memory"));
  } catch (const std::exception& error) {
    FatalError(Error(51, "", std::string("Internal error: ") + error.what()));
  } catch (...) {
    FatalError(Error(51, "", "Internal error"));
  }
}

}  // namespace quillfence
