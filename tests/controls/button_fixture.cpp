/*
 * Backs the button tests with a host window that logs WM_COMMAND, and with helpers that create
 * buttons as its children, hook every button event into a caller-owned log, and copy the drawing
 * surface. Tests compare the host log and the recorded events against expected strings.
 */
#include "button_fixture.h"

#include <sstream>

namespace quillfence::test {

std::string Hex(COLORREF color) {
  char text[16];
  // Prints at least six hex digits: 0xC0C0C0 prints as 0xC0C0C0, 0x80 as 0x000080, and CLR_INVALID
  // widens to 0xFFFFFFFF.
  std::snprintf(text, sizeof(text), "0x%06lX", static_cast<unsigned long>(color));
  return text;
}

Host::Host() {
  CreateFor(0, "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 400, 300, nullptr);
  ::SetForegroundWindow(hwnd());
}

LRESULT Host::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND) {
    std::ostringstream line;
    // The last field is 1 when lParam is the host's child with that id, so a click from button 7
    // logs "command 7 0 1".
    line << "command " << LOWORD(wParam) << " " << HIWORD(wParam) << " "
         << (::GetDlgItem(hwnd(), LOWORD(wParam)) == reinterpret_cast<HWND>(lParam));
    log_.push_back(line.str());
    return 0;
  }
  return DefaultProc(message, wParam, lParam);
}

chameleonButton* Host::Add(int id, int x, int y, int w, int h, const std::string& caption, int type,
                           int scheme, COLORREF back) {
  HWND button = CreateChameleonButton(hwnd(), id, x, y, w, h, caption, nullptr, type, scheme, back);
  return chameleonButton::FromHwnd(button);
}

void RecordEvents(chameleonButton* button, std::vector<std::string>& log) {
  auto mouse = [&log](const char* name) {
    // Captures the log by reference, so the vector must outlive the button's events.
    return [&log, name](std::int16_t& b, std::int16_t& s, float& x, float& y) {
      std::ostringstream line;
      line << name << " " << b << " " << s << " " << x << " " << y;
      log.push_back(line.str());
    };
  };
  auto key = [&log](const char* name) {
    return [&log, name](std::int16_t& k, std::int16_t& s) {
      log.push_back(std::string(name) + " " + std::to_string(k) + " " + std::to_string(s));
    };
  };
  button->events.Click = [&log] { log.push_back("Click"); };
  button->events.MouseDown = mouse("MouseDown");
  button->events.MouseMove = mouse("MouseMove");
  button->events.MouseUp = mouse("MouseUp");
  button->events.KeyPress = [&log](std::int16_t& k) {
    log.push_back("KeyPress " + std::to_string(k));
  };
  button->events.KeyDown = key("KeyDown");
  button->events.KeyUp = key("KeyUp");
}

std::vector<COLORREF> Snapshot(const chameleonButton* button) {
  // Fills row by row from the top, giving PixelWidth x PixelHeight entries.
  std::vector<COLORREF> pixels;
  for (int y = 0; y < Probe(button).PixelHeight(); ++y)
    for (int x = 0; x < Probe(button).PixelWidth(); ++x)
      pixels.push_back(Probe(button).SurfacePixel(x, y));
  return pixels;
}

}  // namespace quillfence::test
