/*
 * Tests the properties of chameleonButton. They cover the defaults when no bag is given, the order
 * of keys that WriteProperties writes, a round trip through PropertyBag bytes into a new button,
 * the key that each setter reports through PropertyChanged together with whether it resets the
 * pressed look, and the way window messages map onto properties.
 */
#include <cstring>

#include "button_fixture.h"

namespace quillfence {
namespace {

using test::Host;

TEST(Properties, CreationDefaultsAndStoredOrder) {
  Host host;
  // Passing a null bag gives the defaults: type 2, colour scheme 1, the system face and text
  // colours, enabled, focus rectangle shown, and an empty caption.
  HWND hwnd = chameleonButton::Create(host.hwnd(), 1, 0, 0, 50, 20, nullptr);
  chameleonButton* b = chameleonButton::FromHwnd(hwnd);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->hwnd(), hwnd);
  EXPECT_EQ(b->ButtonType(), 2);
  EXPECT_EQ(b->ColorScheme(), 1);
  EXPECT_EQ(b->BackColor(), ::GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(b->ForeColor(), ::GetSysColor(COLOR_BTNTEXT));
  EXPECT_TRUE(b->Enabled());
  EXPECT_TRUE(b->ShowFocusRect());
  EXPECT_EQ(b->Caption(), "");
  EXPECT_EQ(test::Probe(b).LastButton(), 1);

  PropertyBag bag;
  b->WriteProperties(bag);
  // WriteProperties writes exactly these eight keys in this order, and the loop checks the order
  // entry by entry.
  const char* keys[] = {"BTYPE", "TX", "ENAB", "FONT", "COLTYPE", "FOCUSR", "BCOL", "FCOL"};
  ASSERT_EQ(bag.entries().size(), std::size(keys));
  for (size_t i = 0; i < std::size(keys); ++i)
    EXPECT_EQ(bag.entries()[i].first, keys[i]) << "entry " << i;
  EXPECT_EQ(std::get<std::int32_t>(*bag.Find("BTYPE")), 2);
  // Boolean properties are stored as int16, with -1 meaning true.
  EXPECT_EQ(std::get<std::int16_t>(*bag.Find("ENAB")), -1);
  EXPECT_EQ(std::get<std::int16_t>(*bag.Find("FOCUSR")), -1);
  EXPECT_EQ(std::get<std::string>(*bag.Find("TX")), "");
}

TEST(Properties, SaveAndLoadThroughBytes) {
  Host host;
  UniqueFont font(
      ::CreateFontA(-13, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "MS Sans Serif"));
  HWND first = CreateChameleonButton(host.hwnd(), 1, 0, 0, 60, 20, "Sa&ve", font.get(), 5, 2,
                                     0x112233, 0x445566, false);
  font.reset();  // the control keeps its own copy
  chameleonButton* a = chameleonButton::FromHwnd(first);
  a->SetEnabled(false);
  EXPECT_EQ(a->fontInfo().lfWeight, FW_BOLD);
  EXPECT_STREQ(a->fontInfo().lfFaceName, "MS Sans Serif");
  EXPECT_NE(a->Font(), nullptr);

  PropertyBag saved;
  a->WriteProperties(saved);
  auto loaded = PropertyBag::Deserialize(saved.Serialize());
  ASSERT_TRUE(loaded.has_value());
  // A byte string cut to its first 20 bytes must fail to deserialize instead of giving a partial
  // bag.
  EXPECT_FALSE(PropertyBag::Deserialize(saved.Serialize().substr(0, 20)).has_value());

  // A button created from the loaded bag gets back every property, including a disabled window,
  // the face colour in colors(), and the window text.
  HWND second = chameleonButton::Create(host.hwnd(), 2, 0, 30, 60, 20, &*loaded);
  chameleonButton* b = chameleonButton::FromHwnd(second);
  EXPECT_EQ(b->ButtonType(), 5);
  EXPECT_EQ(b->Caption(), "Sa&ve");
  EXPECT_EQ(b->accessKey(), "v");
  EXPECT_FALSE(b->Enabled());
  EXPECT_FALSE(::IsWindowEnabled(second));
  EXPECT_EQ(b->ColorScheme(), 2);
  EXPECT_FALSE(b->ShowFocusRect());
  EXPECT_EQ(b->BackColor(), 0x112233u);
  EXPECT_EQ(b->ForeColor(), 0x445566u);
  EXPECT_EQ(test::Probe(b).colors().FaceColor, 0x112233u);
  EXPECT_EQ(b->fontInfo().lfHeight, -13);
  EXPECT_EQ(b->fontInfo().lfWeight, FW_BOLD);
  char text[32];
  EXPECT_EQ(::GetWindowTextA(second, text, sizeof(text)), 5);
  EXPECT_STREQ(text, "Sa&ve");

  // Missing keys read as their defaults.
  PropertyBag empty;
  // An empty bag gives the same defaults as a null one.
  HWND third = chameleonButton::Create(host.hwnd(), 3, 0, 60, 60, 20, &empty);
  chameleonButton* c = chameleonButton::FromHwnd(third);
  EXPECT_EQ(c->ButtonType(), 2);
  EXPECT_EQ(c->ColorScheme(), 1);
  EXPECT_TRUE(c->Enabled());
  EXPECT_TRUE(c->ShowFocusRect());
  EXPECT_EQ(c->BackColor(), ::GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(c->ForeColor(), ::GetSysColor(COLOR_BTNTEXT));
  EXPECT_EQ(test::Probe(c).LastCaption(), "");
}

TEST(Properties, SettersRepaintAndNameTheirKey) {
  Host host;
  chameleonButton* b = host.Add(1, 0, 0, 60, 20, "x");
  std::vector<std::string> changed;
  b->events.PropertyChanged = [&changed](const std::string& key) { changed.push_back(key); };
  // Each case first repaints Down. Setters with keepsState (the two colours and the focus
  // rectangle) redraw in that Down state, while the others repaint Up.
  struct Case {
    const char* key;
    std::function<void()> set;
    bool keepsState;
  } cases[] = {
      /* 0 */ {"BCOL", [b] { b->SetBackColor(0x102030); }, true},
      /* 1 */ {"FCOL", [b] { b->SetForeColor(0x405060); }, true},
      /* 2 */ {"BTYPE", [b] { b->SetButtonType(3); }, false},
      /* 3 */ {"TX", [b] { b->SetCaption("x"); }, false},  // same text still redraws
      /* 4 */ {"ENAB", [b] { b->SetEnabled(true); }, false},
      /* 5 */
      {"FONT", [b] { b->SetFont(static_cast<HFONT>(::GetStockObject(ANSI_VAR_FONT))); }, false},
      /* 6 */ {"COLTYPE", [b] { b->SetColorScheme(3); }, false},
      /* 7 */ {"FOCUSR", [b] { b->SetShowFocusRect(true); }, true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    b->Repaint(ButtonState::Down, false);
    changed.clear();
    cases[i].set();
    EXPECT_EQ(changed, std::vector<std::string>{cases[i].key});
    EXPECT_EQ(test::Probe(b).LastState(),
              cases[i].keepsState ? ButtonState::Down : ButtonState::Up);
  }
}

TEST(Properties, WindowMessagesMapToProperties) {
  Host host;
  chameleonButton* b = host.Add(1, 0, 0, 60, 20, "one");
  std::vector<std::string> changed;
  b->events.PropertyChanged = [&changed](const std::string& key) { changed.push_back(key); };

  EXPECT_TRUE(::SetWindowTextA(b->hwnd(), "&Two"));
  EXPECT_EQ(b->Caption(), "&Two");
  EXPECT_EQ(b->accessKey(), "t");
  char text[16];
  std::memset(text, 'z', sizeof(text));
  // With a 3-character buffer, two characters and a terminator are copied and 2 is returned, and
  // text[3] keeps its 'z'.
  EXPECT_EQ(::GetWindowTextA(b->hwnd(), text, 3), 2);
  EXPECT_STREQ(text, "&T");
  EXPECT_EQ(text[3], 'z');
  EXPECT_EQ(::GetWindowTextLengthA(b->hwnd()), 4);

  UniqueFont font(
      ::CreateFontA(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Tahoma"));
  ::SendMessageA(b->hwnd(), WM_SETFONT, reinterpret_cast<WPARAM>(font.get()), TRUE);
  EXPECT_EQ(b->fontInfo().lfHeight, -20);
  EXPECT_NE(b->Font(), font.get());
  EXPECT_EQ(reinterpret_cast<HFONT>(::SendMessageA(b->hwnd(), WM_GETFONT, 0, 0)), b->Font());

  ::EnableWindow(b->hwnd(), FALSE);
  EXPECT_FALSE(b->Enabled());
  ::EnableWindow(b->hwnd(), TRUE);
  EXPECT_TRUE(b->Enabled());
  // Each change reports its key once, in order, so the two EnableWindow calls give "ENAB" twice.
  EXPECT_EQ(changed, (std::vector<std::string>{"TX", "FONT", "ENAB", "ENAB"}));
}

}  // namespace
}  // namespace quillfence
