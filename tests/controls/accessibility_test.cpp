// What a screen reader reads of the button: role, name and state through oleacc.
#include <oleacc.h>

#include "button_fixture.h"
#include "controls/button_accessible.h"
#include "support/accessibility.h"

namespace quillfence {
namespace {

using test::Host;
using test::ReadAccessible;

constexpr long kFocusable = STATE_SYSTEM_FOCUSABLE;

// The name is the caption without the access-key marks.
TEST(Accessibility, NameIsTheCaptionAsRead) {
  struct Case {
    const char* caption;
    const char* name;
  } cases[] = {
      /* 0 */ {"YES - UNDO CHANGE", "YES - UNDO CHANGE"},
      /* 1 */ {"&Save", "Save"},
      /* 2 */ {"Save && Exit", "Save & Exit"},
      /* 3 */ {"A&&B&c", "A&Bc"},
      /* 4 */ {"Save&", "Save"},
      /* 5 */ {"", ""},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    EXPECT_EQ(SpokenCaption(cases[i].caption), cases[i].name);
  }
}

// A push button (role 43, where the system's proxy says 10 for a window it does not know)
// whose state follows focus, press and the enabled state, read back at each step.
TEST(Accessibility, PushButtonWithItsStates) {
  test::ComApartment com;
  Host host;
  chameleonButton* b = host.Add(7, 0, 0, 90, 25, "&Save && Exit");
  chameleonButton* other = host.Add(8, 100, 0, 90, 25, "Other");
  ::SetFocus(other->hwnd());

  test::AccessibleRead read = ReadAccessible(b->hwnd());
  ASSERT_TRUE(read.found);
  EXPECT_EQ(read.role, ROLE_SYSTEM_PUSHBUTTON);
  EXPECT_EQ(read.name, "Save & Exit");
  EXPECT_EQ(read.shortcut, "Alt+S");
  EXPECT_EQ(read.defaultAction, "Press");

  struct Step {
    const char* what;
    std::function<void()> act;
    long state;
  } steps[] = {
      /* 0 */ {"idle", [] {}, kFocusable},
      /* 1 */ {"focused", [&] { ::SetFocus(b->hwnd()); }, kFocusable | STATE_SYSTEM_FOCUSED},
      /* 2 */
      {"pressed by Space", [&] { ::SendMessageA(b->hwnd(), WM_KEYDOWN, VK_SPACE, 0); },
       kFocusable | STATE_SYSTEM_FOCUSED | STATE_SYSTEM_PRESSED},
      /* 3 */
      {"released", [&] { ::SendMessageA(b->hwnd(), WM_KEYUP, VK_SPACE, 0); },
       kFocusable | STATE_SYSTEM_FOCUSED},
      /* 4 */
      {"pressed by the mouse, focus elsewhere",
       [&] {
         ::SendMessageA(b->hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
         ::SetFocus(other->hwnd());
       },
       kFocusable | STATE_SYSTEM_PRESSED},
      /* 5 */
      {"released outside", [&] { ::SendMessageA(b->hwnd(), WM_LBUTTONUP, 0, MAKELPARAM(500, 5)); },
       kFocusable},
      /* 6 */ {"disabled", [&] { b->SetEnabled(false); }, kFocusable | STATE_SYSTEM_UNAVAILABLE},
      /* 7 */ {"enabled again", [&] { b->SetEnabled(true); }, kFocusable},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE("step " + std::to_string(i) + ": " + steps[i].what);
    steps[i].act();
    read = ReadAccessible(b->hwnd());
    EXPECT_EQ(read.state, steps[i].state) << std::hex << read.state;
    EXPECT_EQ(read.role, ROLE_SYSTEM_PUSHBUTTON);
  }
}

// The default action presses the button: the parent gets its command.
TEST(Accessibility, DefaultActionPresses) {
  test::ComApartment com;
  Host host;
  chameleonButton* b = host.Add(7, 0, 0, 90, 25, "Press me");
  EXPECT_EQ(test::DoDefaultAction(b->hwnd()), S_OK);
  MSG msg;
  while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&msg);
  EXPECT_EQ(host.log(), (std::vector<std::string>{"command 7 0 1"}));
  b->SetEnabled(false);
  EXPECT_NE(test::DoDefaultAction(b->hwnd()), S_OK);
}

}  // namespace
}  // namespace quillfence
