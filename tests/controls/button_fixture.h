// Shared pieces of the button tests: a real top-level host window that records the
// commands it receives, buttons created in it, and pixel checks that print what they saw.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "controls/chameleonButton.h"

namespace quillfence::test {

std::string Hex(COLORREF color);

class Host {
 public:
  Host();
  ~Host();
  HWND hwnd() const { return hwnd_; }
  // WM_COMMAND as "command <id> <code> <hwnd matches>".
  std::vector<std::string>& log() { return log_; }
  // Created with the program's own entry point.
  chameleonButton* Add(int id, int x, int y, int w, int h, const std::string& caption, int type = 3,
                       int scheme = 3, COLORREF back = 0xC0C0C0);

 private:
  static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
  HWND hwnd_ = nullptr;
  std::vector<std::string> log_;
};

// Records every event of a button into a log, in order.
void RecordEvents(chameleonButton* button, std::vector<std::string>& log);

std::vector<COLORREF> Snapshot(const chameleonButton* button);

#define EXPECT_PIXEL(button, x, y, color)                                              \
  do {                                                                                 \
    COLORREF got_ = (button)->SurfacePixel((x), (y));                                  \
    EXPECT_EQ(got_, static_cast<COLORREF>(color))                                      \
        << "pixel (" << (x) << ", " << (y) << ") is " << ::quillfence::test::Hex(got_) \
        << ", expected " << ::quillfence::test::Hex(color);                            \
  } while (0)

}  // namespace quillfence::test
