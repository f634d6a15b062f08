#include "ui/buttons.h"

#include "controls/chameleonButton.h"

namespace quillfence {

HWND CreateDialogButton(HWND parent, int id, int x, int y, int width, int height,
                        const char* caption, HFONT font) {
  // Every window's buttons share these settings: style 3, the desktop's colours, the
  // light grey face, black text and a focus frame.
  return CreateChameleonButton(parent, id, x, y, width, height, caption, font, 3, 1, 0xE3DFE0, 0,
                               true);
}

void SetButtonDpi(HWND button, UINT dpi) {
  if (chameleonButton* b = chameleonButton::FromHwnd(button)) b->SetDpi(dpi);
}

}  // namespace quillfence
