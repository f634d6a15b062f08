// Reads what an accessibility client sees of a window, through oleacc as a screen reader
// would.
#pragma once

#include <windows.h>

#include <string>

namespace quillfence::test {

// Holds this thread in a COM apartment, which the objects' marshalling needs.
class ComApartment {
 public:
  ComApartment();
  ~ComApartment();
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
};

struct AccessibleRead {
  bool found = false;  // AccessibleObjectFromWindow gave an object
  long role = -1;
  std::string name;
  long state = -1;
  std::string shortcut;
  std::string defaultAction;
};

// The client object of `window`, read with get_accRole, get_accName, get_accState,
// get_accKeyboardShortcut and get_accDefaultAction.
AccessibleRead ReadAccessible(HWND window);

// Runs the object's default action (accDoDefaultAction); its result.
long DoDefaultAction(HWND window);

}  // namespace quillfence::test
