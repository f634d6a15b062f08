#include "button_fixture.h"

#include <sstream>

namespace quillfence::test {

std::string Hex(COLORREF color) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%06lX", static_cast<unsigned long>(color));
  return text;
}

Host::Host() {
  HINSTANCE instance = ::GetModuleHandleA(nullptr);
  WNDCLASSA wc{};
  wc.lpfnWndProc = &Proc;
  wc.hInstance = instance;
  wc.lpszClassName = "ButtonTestHost";
  wc.hbrBackground = static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH));
  ::RegisterClassA(&wc);  // fails harmlessly when already registered
  hwnd_ = ::CreateWindowExA(0, "ButtonTestHost", "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50,
                            400, 300, nullptr, nullptr, instance, this);
  ::SetWindowLongPtrA(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  ::SetForegroundWindow(hwnd_);
}

Host::~Host() {
  if (::IsWindow(hwnd_)) {
    ::SetWindowLongPtrA(hwnd_, GWLP_USERDATA, 0);
    ::DestroyWindow(hwnd_);
  }
}

LRESULT CALLBACK Host::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* host = reinterpret_cast<Host*>(::GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (host && message == WM_COMMAND) {
    std::ostringstream line;
    line << "command " << LOWORD(wParam) << " " << HIWORD(wParam) << " "
         << (::GetDlgItem(hwnd, LOWORD(wParam)) == reinterpret_cast<HWND>(lParam));
    host->log_.push_back(line.str());
    return 0;
  }
  return ::DefWindowProcA(hwnd, message, wParam, lParam);
}

chameleonButton* Host::Add(int id, int x, int y, int w, int h, const std::string& caption, int type,
                           int scheme, COLORREF back) {
  HWND button = CreateChameleonButton(hwnd_, id, x, y, w, h, caption, nullptr, type, scheme, back);
  return chameleonButton::FromHwnd(button);
}

void RecordEvents(chameleonButton* button, std::vector<std::string>& log) {
  auto mouse = [&log](const char* name) {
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
  std::vector<COLORREF> pixels;
  for (int y = 0; y < button->PixelHeight(); ++y)
    for (int x = 0; x < button->PixelWidth(); ++x) pixels.push_back(button->SurfacePixel(x, y));
  return pixels;
}

}  // namespace quillfence::test
