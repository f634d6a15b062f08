/*
 * Drives chameleonButton entirely through window messages sent with SendMessageA: left, right and
 * middle presses, drags in and out of the button, double clicks, the space, Enter and arrow keys,
 * access keys, focus changes, repaints before the first sizing, and a click handler that destroys
 * the parent. Each test adds buttons to a test::Host, hooks their events with test::RecordEvents
 * into a Log of strings, and then checks three things. These are the control's event log, the
 * host's "command" log and the state the probe reports.
 */
#include "button_fixture.h"

namespace quillfence {
namespace {

using test::Host;
using Log = std::vector<std::string>;

constexpr int kW = 75;
constexpr int kH = 25;

// The WORD casts keep only the low 16 bits, so x = -1 is packed as 0xFFFF; the drag test still
// sees -1 in its log, which shows the control reads the coordinates back as signed values.
LPARAM At(int x, int y) {
  return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y));
}

// SendMessageA is synchronous, so when it returns the handler has run and the probe and logs can
// be checked at once.
void Send(chameleonButton* b, UINT message, WPARAM wParam, LPARAM lParam) {
  ::SendMessageA(b->hwnd(), message, wParam, lParam);
}

TEST(Mouse, LeftClickRaisesClickAndCommand) {
  Host host;
  chameleonButton* b = host.Add(7, 0, 0, kW, kH, "");
  Log log;
  test::RecordEvents(b, log);
  Send(b, WM_LBUTTONDOWN, MK_LBUTTON, At(5, 6));
  EXPECT_EQ(test::Probe(b).LastState(), ButtonState::Down);
  EXPECT_EQ(::GetCapture(), b->hwnd());
  EXPECT_EQ(::GetFocus(), b->hwnd());
  EXPECT_PIXEL(b, 10, 1, 0xA7B0B0);  // the pressed bevel
  Send(b, WM_LBUTTONUP, 0, At(5, 6));
  EXPECT_EQ(test::Probe(b).LastState(), ButtonState::Up);
  EXPECT_EQ(::GetCapture(), nullptr);
  // The first number is the button code (1 left, 2 right, 4 middle, the same value LastButton
  // reports) and the last two are the coordinates.
  EXPECT_EQ(log, (Log{"MouseDown 1 0 5 6", "MouseUp 1 0 5 6", "Click"}));
  // The host records one command per click, led by the control id 7 given to Add.
  EXPECT_EQ(host.log(), (Log{"command 7 0 1"}));
}

TEST(Mouse, RightAndMiddlePressesDoNotClick) {
  Host host;
  chameleonButton* b = host.Add(7, 0, 0, kW, kH, "");
  Log log;
  test::RecordEvents(b, log);
  auto before = test::Snapshot(b);
  // A right press records button 2, but the look stays Up and the pixels do not change.
  Send(b, WM_RBUTTONDOWN, MK_RBUTTON, At(5, 5));
  EXPECT_EQ(test::Probe(b).LastButton(), 2);
  EXPECT_EQ(test::Probe(b).LastState(), ButtonState::Up);
  EXPECT_TRUE(test::Snapshot(b) == before);
  Send(b, WM_RBUTTONUP, 0, At(5, 5));
  EXPECT_TRUE(test::Snapshot(b) == before);

  // A middle press does show the Down look, but its release raises no Click and sends no command.
  Send(b, WM_MBUTTONDOWN, MK_MBUTTON, At(6, 6));
  EXPECT_EQ(test::Probe(b).LastButton(), 4);
  EXPECT_EQ(test::Probe(b).LastState(), ButtonState::Down);
  Send(b, WM_MBUTTONUP, 0, At(6, 6));
  EXPECT_EQ(test::Probe(b).LastState(), ButtonState::Up);
  EXPECT_EQ(log,
            (Log{"MouseDown 2 0 5 5", "MouseUp 2 0 5 5", "MouseDown 4 0 6 6", "MouseUp 4 0 6 6"}));
  EXPECT_TRUE(host.log().empty());
}

TEST(Mouse, DragOutAndBackAndReleaseOutside) {
  Host host;
  chameleonButton* b = host.Add(7, 0, 0, kW, kH, "");
  Log log;
  test::RecordEvents(b, log);
  // Moving with no button held has no look of its own.
  Send(b, WM_MOUSEMOVE, 0, At(10, 10));
  EXPECT_EQ(test::Probe(b).LastState(), ButtonState::Up);

  // While the left button is held, each move repaints Down inside the range 0..kW by 0..kH (both
  // ends included) and Up outside it. For example (75, 25) is Down, but (76, 5) and (5, 26) are
  // Up.
  Send(b, WM_LBUTTONDOWN, MK_LBUTTON, At(5, 5));
  struct Step {
    int x, y;
    ButtonState state;
  } steps[] = {
      /* 0 */ {-1, 5, ButtonState::Up},
      /* 1 */ {6, 6, ButtonState::Down},
      /* 2 */ {5, -2, ButtonState::Up},
      /* 3 */ {kW, kH, ButtonState::Down},  // the far edges still count as inside
      /* 4 */ {kW + 1, 5, ButtonState::Up},
      /* 5 */ {5, kH + 1, ButtonState::Up},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    Send(b, WM_MOUSEMOVE, MK_LBUTTON, At(steps[i].x, steps[i].y));
    EXPECT_EQ(test::Probe(b).LastState(), steps[i].state);
  }
  // Right button held as well: the look is left alone.
  Send(b, WM_MOUSEMOVE, MK_LBUTTON | MK_RBUTTON, At(6, 6));
  EXPECT_EQ(test::Probe(b).LastState(), ButtonState::Up);
  // A release at x = 105, outside the button, ends the capture without a Click. log[1] is the
  // MouseDown, so log[2] is the first drag move.
  Send(b, WM_LBUTTONUP, 0, At(kW + 30, 5));
  EXPECT_EQ(test::Probe(b).LastState(), ButtonState::Up);
  EXPECT_EQ(::GetCapture(), nullptr);
  EXPECT_EQ(log.back(), "MouseUp 1 0 105 5");
  EXPECT_EQ(std::count(log.begin(), log.end(), "Click"), 0);
  EXPECT_EQ(log[0], "MouseMove 0 0 10 10");
  EXPECT_EQ(log[2], "MouseMove 1 0 -1 5");
  EXPECT_TRUE(host.log().empty());
}

TEST(Mouse, SecondPressOfDoubleClick) {
  Host host;
  chameleonButton* b = host.Add(7, 0, 0, kW, kH, "");
  Log log;
  test::RecordEvents(b, log);
  Send(b, WM_LBUTTONDOWN, MK_LBUTTON, At(20, 9));
  Send(b, WM_LBUTTONUP, 0, At(20, 9));
  // The double-click message acts as a second press. It is logged as "MouseDown 1 1 1 1", with
  // fixed fields rather than the cursor position, and its release adds no Click, so the host keeps
  // the single command from the first click.
  Send(b, WM_LBUTTONDBLCLK, MK_LBUTTON, At(20, 9));
  EXPECT_EQ(test::Probe(b).LastState(), ButtonState::Down);
  Send(b, WM_LBUTTONUP, 0, At(20, 9));
  EXPECT_EQ(test::Probe(b).LastState(), ButtonState::Up);
  EXPECT_EQ(log, (Log{"MouseDown 1 0 20 9", "MouseUp 1 0 20 9", "Click", "MouseDown 1 1 1 1",
                      "MouseUp 1 0 20 9"}));
  EXPECT_EQ(host.log().size(), 1u);
}

TEST(Keys, SpacePressAndRelease) {
  Host host;
  chameleonButton* b = host.Add(7, 0, 0, kW, kH, "");
  ::SetFocus(b->hwnd());
  Log log;
  test::RecordEvents(b, log);
  Send(b, WM_KEYDOWN, VK_SPACE, 0x00390001);
  EXPECT_EQ(test::Probe(b).LastState(), ButtonState::Down);
  EXPECT_EQ(test::Probe(b).LastKey(), VK_SPACE);
  Send(b, WM_CHAR, ' ', 0x00390001);
  Send(b, WM_KEYUP, VK_SPACE, 0xC0390001);
  EXPECT_EQ(test::Probe(b).LastState(), ButtonState::Up);
  // Space down logs KeyDown followed by a synthetic MouseDown, the character gives KeyPress, and
  // space up gives KeyUp, a synthetic MouseUp and then Click with one command.
  EXPECT_EQ(log, (Log{"KeyDown 32 0", "MouseDown 1 1 1 1", "KeyPress 32", "KeyUp 32 0",
                      "MouseUp 1 1 1 1", "Click"}));
  EXPECT_EQ(host.log(), (Log{"command 7 0 1"}));

  // Another key pressed while space is held: no click, and the button stays pressed.
  log.clear();
  // With 'A' pressed and released while space is down, the space release gives no MouseUp or
  // Click, the look stays Down, and the host still holds only the first command.
  Send(b, WM_KEYDOWN, VK_SPACE, 0);
  Send(b, WM_KEYDOWN, 'A', 0);
  Send(b, WM_KEYUP, 'A', 0);
  Send(b, WM_KEYUP, VK_SPACE, 0);
  EXPECT_EQ(log,
            (Log{"KeyDown 32 0", "MouseDown 1 1 1 1", "KeyDown 65 0", "KeyUp 65 0", "KeyUp 32 0"}));
  EXPECT_EQ(test::Probe(b).LastState(), ButtonState::Down);
  EXPECT_EQ(host.log().size(), 1u);
}

// The handler sees the key code by reference and the control acts on what it left there.
TEST(Keys, HandlerMayChangeTheKeyCode) {
  Host host;
  chameleonButton* b = host.Add(7, 0, 0, kW, kH, "");
  int clicks = 0;
  // Both handlers turn 'B' into space. LastKey then records VK_SPACE, and the press and release
  // follow the space path, giving exactly one Click.
  b->events.KeyDown = [](std::int16_t& key, std::int16_t&) {
    if (key == 'B') key = VK_SPACE;
  };
  b->events.KeyUp = [](std::int16_t& key, std::int16_t&) {
    if (key == 'B') key = VK_SPACE;
  };
  b->events.Click = [&clicks] { ++clicks; };
  Send(b, WM_KEYDOWN, 'B', 0);
  EXPECT_EQ(test::Probe(b).LastKey(), VK_SPACE);
  EXPECT_EQ(test::Probe(b).LastState(), ButtonState::Down);
  Send(b, WM_KEYUP, 'B', 0);
  EXPECT_EQ(clicks, 1);
}

// Enter raises only the key events: no command, the focus is kept and no pixel changes.
TEST(Keys, EnterHasNoHandlingOfItsOwn) {
  Host host;
  chameleonButton* b = host.Add(7, 0, 0, kW, kH, "OK");
  ::SetFocus(b->hwnd());
  Log log;
  test::RecordEvents(b, log);
  auto before = test::Snapshot(b);
  Send(b, WM_KEYDOWN, VK_RETURN, 0);
  Send(b, WM_CHAR, '\r', 0);
  Send(b, WM_KEYUP, VK_RETURN, 0);
  EXPECT_EQ(log, (Log{"KeyDown 13 0", "KeyPress 13", "KeyUp 13 0"}));
  EXPECT_TRUE(host.log().empty());
  EXPECT_EQ(::GetFocus(), b->hwnd());
  EXPECT_TRUE(test::Snapshot(b) == before);
}

// Right and down move to the next button, left and up to the previous one, wrapping at both ends.
// Step 2 goes from the last button to the first, and step 3 goes from the first to the last.
TEST(Keys, ArrowsMoveTheFocusThroughTheTabOrder) {
  Host host;
  chameleonButton* buttons[3] = {host.Add(1, 0, 0, kW, kH, "a"), host.Add(2, 0, 30, kW, kH, "b"),
                                 host.Add(3, 0, 60, kW, kH, "c")};
  ::SetFocus(buttons[0]->hwnd());
  ASSERT_EQ(::GetFocus(), buttons[0]->hwnd());
  struct Step {
    WPARAM key;
    int to;
  } steps[] = {
      /* 0 */ {VK_RIGHT, 1}, /* 1 */ {VK_DOWN, 2}, /* 2 */ {VK_DOWN, 0},
      /* 3 */ {VK_LEFT, 2},  /* 4 */ {VK_UP, 1},   /* 5 */ {VK_LEFT, 0},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    SCOPED_TRACE("step " + std::to_string(i));
    chameleonButton* from = chameleonButton::FromHwnd(::GetFocus());
    ASSERT_NE(from, nullptr);
    Log log;
    test::RecordEvents(from, log);
    bool focusedWhenRaised = false;
    // This replaces the KeyDown handler that RecordEvents set, so the log gets only this entry. It
    // also records whether the button still had the focus when the handler ran, before the focus
    // moved.
    from->events.KeyDown = [&](std::int16_t& k, std::int16_t&) {
      log.push_back("KeyDown " + std::to_string(k));
      focusedWhenRaised = ::GetFocus() == from->hwnd();
    };
    Send(from, WM_KEYDOWN, steps[i].key, 0);
    EXPECT_TRUE(focusedWhenRaised);
    EXPECT_EQ(log, (Log{"KeyDown " + std::to_string(steps[i].key)}));
    EXPECT_EQ(::GetFocus(), buttons[steps[i].to]->hwnd());
    EXPECT_FALSE(test::Probe(from).HasFocus());
    EXPECT_TRUE(test::Probe(buttons[steps[i].to]).HasFocus());
    // Clearing every handler stops lambdas that capture this iteration's log and flag from running
    // after those locals are gone.
    from->events = {};
  }
}

// '&' marks the next character as the access key, lowercased ("E&XIT" gives "x"). "&&" is a
// literal ampersand, and a trailing '&' gives no key. For example "&&&x" is a literal '&' then
// "&x", which gives "x".
TEST(AccessKey, FromCaption) {
  struct Case {
    const char* caption;
    const char* key;
  } cases[] = {
      /* 0 */ {"&Save", "s"},
      /* 1 */ {"Save && Exit", ""},
      /* 2 */ {"A&&B&c", "c"},
      /* 3 */ {"Save&", ""},
      /* 4 */ {"&", ""},
      /* 5 */ {"&&&x", "x"},
      /* 6 */ {"&&", ""},
      /* 7 */ {"a&&&&b", ""},
      /* 8 */ {"a&&b&", ""},
      /* 9 */ {"E&XIT", "x"},
      // The program's own captions have no ampersand and so no access key.
      /* 10 */ {"YES - UNDO CHANGE", ""},
      /* 11 */ {"NO - KEEP NEW", ""},
      /* 12 */ {"YES - REMOVE BHO", ""},
      /* 13 */ {"NO - KEEP BHO", ""},
      /* 14 */ {"Stop Protection", ""},
      /* 15 */ {"Save Settings", ""},
  };
  Host host;
  chameleonButton* b = host.Add(1, 0, 0, kW, kH, "");
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i) + " " + cases[i].caption);
    b->SetCaption(cases[i].caption);
    EXPECT_EQ(b->accessKey(), cases[i].key);
  }
}

TEST(AccessKey, RunsTheClickHandling) {
  Host host;
  chameleonButton* exitButton = host.Add(1, 0, 0, kW, kH, "E&xit");
  chameleonButton* yes = host.Add(2, 0, 30, kW, kH, "YES - UNDO CHANGE");
  chameleonButton* stop = host.Add(3, 0, 60, kW, kH, "Stop Protection");
  Log log;
  test::RecordEvents(exitButton, log);
  test::RecordEvents(yes, log);
  test::RecordEvents(stop, log);

  // The key matches without regard to case ('X' finds "x"). Captions without an ampersand never
  // match, so each of these letters returns false.
  EXPECT_TRUE(ChameleonButtonAccessKey(host.hwnd(), 'X'));
  EXPECT_EQ(log, (Log{"Click"}));
  for (char c : {'y', 'Y', 's', 'S', 'n'})
    EXPECT_FALSE(ChameleonButtonAccessKey(host.hwnd(), c)) << c;
  EXPECT_EQ(log.size(), 1u);

  // Alt+X typed while another button has the focus, through the dialog manager.
  ::SetFocus(yes->hwnd());
  // An Alt+X character sent to the focused "yes" button, handled by the dialog manager, still
  // clicks the Exit button.
  MSG msg{yes->hwnd(), WM_SYSCHAR, 'x', 0x20000001, 0, {0, 0}};
  EXPECT_TRUE(::IsDialogMessageA(host.hwnd(), &msg));
  EXPECT_EQ(log, (Log{"Click", "Click"}));
  // And when the container does not use the dialog manager.
  Send(yes, WM_SYSCHAR, 'x', 0x20000001);
  EXPECT_EQ(log, (Log{"Click", "Click", "Click"}));
  // Each of the three clicks sends a command with Exit's id, 1.
  EXPECT_EQ(host.log(), (Log{"command 1 0 1", "command 1 0 1", "command 1 0 1"}));

  // No click for a disabled button, by BM_CLICK or its access key; and none from a right
  // press once enabled again.
  log.clear();
  host.log().clear();
  exitButton->SetEnabled(false);
  Send(exitButton, BM_CLICK, 0, 0);
  ChameleonButtonAccessKey(host.hwnd(), 'X');
  EXPECT_EQ(std::count(log.begin(), log.end(), "Click"), 0) << "a disabled button was clicked";
  EXPECT_TRUE(host.log().empty()) << "a disabled button sent " << host.log().front();
  exitButton->SetEnabled(true);
  log.clear();
  Send(exitButton, WM_RBUTTONDOWN, MK_RBUTTON, At(3, 3));
  Send(exitButton, WM_RBUTTONUP, 0, At(3, 3));
  EXPECT_EQ(std::count(log.begin(), log.end(), "Click"), 0) << "a right press clicked";
  EXPECT_TRUE(host.log().empty());
}

TEST(Focus, RepaintsTheCurrentState) {
  Host host;
  chameleonButton* a = host.Add(1, 0, 0, kW, kH, "");
  chameleonButton* b = host.Add(2, 0, 30, kW, kH, "");
  ::SetFocus(a->hwnd());
  Send(a, WM_KEYDOWN, VK_SPACE, 0);
  ASSERT_EQ(test::Probe(a).LastState(), ButtonState::Down);
  // Losing the focus with space held leaves the pressed look.
  ::SetFocus(b->hwnd());
  EXPECT_FALSE(test::Probe(a).HasFocus());
  EXPECT_EQ(test::Probe(a).LastState(), ButtonState::Down);
  EXPECT_PIXEL(a, 10, 1, 0xA7B0B0);
  Send(a, WM_KEYUP, VK_SPACE, 0);
  EXPECT_EQ(test::Probe(a).LastState(), ButtonState::Up);
}

TEST(Repaint, BeforeTheFirstResizeDrawsNothing) {
  Host host;
  HWND hwnd = CreateChameleonButton(host.hwnd(), 1, 0, 0, 0, 0, "Go", nullptr, 3, 3);
  chameleonButton* b = chameleonButton::FromHwnd(hwnd);
  ASSERT_NE(b, nullptr);
  // At zero size there is no surface, so both repaints do nothing: the state stays Up and no
  // caption is drawn.
  EXPECT_EQ(test::Probe(b).PixelHeight(), 0);
  b->Repaint(ButtonState::Down, true);
  b->Repaint(ButtonState::Down, false);
  EXPECT_EQ(test::Probe(b).LastState(), ButtonState::Up);
  EXPECT_EQ(test::Probe(b).LastCaption(), "");
  ::MoveWindow(hwnd, 0, 0, 40, 20, TRUE);
  EXPECT_EQ(test::Probe(b).PixelWidth(), 40);
  EXPECT_EQ(test::Probe(b).LastCaption(), "Go");
  EXPECT_EQ(test::Probe(b).FocusArea().right, 36);
  EXPECT_EQ(test::Probe(b).PressedTextRect().left, 2);
  EXPECT_EQ(test::Probe(b).PressedTextRect().bottom, 20);
  EXPECT_PIXEL(b, 2, 0, 0x733C00);
}

// A click handler that closes the window holding the button.
TEST(Lifetime, ClickHandlerMayDestroyTheButton) {
  Host host;
  chameleonButton* b = host.Add(1, 0, 0, kW, kH, "");
  HWND parent = host.hwnd();
  b->events.Click = [parent] { ::DestroyWindow(parent); };
  // The space release runs Click, which destroys the parent along with the button. The empty host
  // log shows that no command was sent after that.
  Send(b, WM_KEYDOWN, VK_SPACE, 0);
  Send(b, WM_KEYUP, VK_SPACE, 0);
  EXPECT_FALSE(::IsWindow(parent));
  EXPECT_TRUE(host.log().empty());
}

}  // namespace
}  // namespace quillfence
