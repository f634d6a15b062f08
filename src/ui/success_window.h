// The success notice: a small topmost note shown after every undo, closing itself after
// two seconds. A second notice while one is open reuses it: the text is replaced and the
// two seconds start again. The window owns its object.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "ui/layout.h"
#include "win/unique.h"
#include "win/window.h"

namespace quillfence {

inline constexpr int kSuccessMessage = 100;
inline constexpr UINT_PTR kSuccessTimer = 1;
inline constexpr UINT kSuccessTimeoutMs = 2000;

class SuccessWindow : public Window<SuccessWindow> {
 public:
  static constexpr char kClassName[] = "QuillfenceSuccess";

  // Shows the notice with the text (loading it when it is not open) and starts its timer.
  static void Show(const std::string& text);
  // The open notice, or nullptr.
  static SuccessWindow* Current();
  static HWND& ActiveAtLoad();

  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  SuccessWindow() = default;
  // Creates the window with its label, or null.
  static SuccessWindow* Load();
  void OnFinalDestroy() override;

  WindowLayout layout_;
};

}  // namespace quillfence
