// The button under the platform's dialog navigation (IsDialogMessage), with real key input:
// Alt+letter presses the button whose caption marks that letter, Enter the focused one.
#include "button_fixture.h"
#include "support/ui_driver.h"

namespace quillfence {
namespace {

using test::Host;
using Log = std::vector<std::string>;
using test::SendKeys;

// A message loop as the program's: the dialog navigation of the host first.
void PumpDialog(HWND host, DWORD milliseconds) {
  DWORD start = ::GetTickCount();
  while (::GetTickCount() - start < milliseconds) {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (::IsDialogMessageW(host, &msg)) continue;
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
    ::Sleep(10);
  }
}

TEST(DialogKeys, AltLetterAndEnter) {
  Host host;
  host.Add(7, 0, 0, 90, 25, "&Save");
  chameleonButton* close = host.Add(8, 100, 0, 90, 25, "Close");
  ::SetForegroundWindow(host.hwnd());
  ::SetFocus(close->hwnd());
  struct Case {
    const char* what;
    std::initializer_list<std::pair<WORD, bool>> keys;
    Log commands;
  } cases[] = {
      /* 0 */ {"Alt+S",
               {{VK_MENU, false}, {'S', false}, {'S', true}, {VK_MENU, true}},
               Log{"command 7 0 1"}},
      /* 1 */
      {"Alt+X, no such key", {{VK_MENU, false}, {'X', false}, {'X', true}, {VK_MENU, true}}, Log{}},
      /* 2 */
      {"Enter on the focused button",
       {{VK_RETURN, false}, {VK_RETURN, true}},
       Log{"command 8 0 1"}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i) + ": " + cases[i].what);
    host.log().clear();
    SendKeys(cases[i].keys);
    PumpDialog(host.hwnd(), 300);
    EXPECT_EQ(host.log(), cases[i].commands);
  }
  EXPECT_EQ(::GetFocus(), close->hwnd());
}

}  // namespace
}  // namespace quillfence
