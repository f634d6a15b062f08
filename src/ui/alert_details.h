// The body of the alert for the places that are not Internet Explorer's pages or BHOs: a
// heading, then each change as a small table of named fields, each value in a read-only
// edit control of its own (selectable, wrapped, scrolled when long), what YES will do, and
// the buttons. The window grows to its content within the screen's work area and scrolls
// past that, at every DPI.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "engine/engine_host.h"
#include "win/unique.h"

namespace quillfence {

// Control ids of the details alert, beside those of AlertControl.
enum AlertDetailsControl : int {
  kAlertCopy = 200,         // "Copy details"
  kAlertMoreItems = 201,    // how many changes are not shown
  kAlertItemTitle = 300,    // + the item's index
  kAlertFieldName = 1000,   // + 2 * the field's index, in the order shown
  kAlertFieldValue = 1001,  // + 2 * the field's index
};

// At most this many changes of one question are shown; "Copy details" copies them all.
inline constexpr std::size_t kDetailItemsShown = 5;
// A value taller than this many lines scrolls in its own control.
inline constexpr int kFieldLinesShown = 8;

// The text "Copy details" puts on the clipboard: every item and field, made visible.
std::string DetailsText(const Question& question);

// The fields as the alert shows them: the question's own, and after each one that holds
// web addresses, the sites of those addresses.
std::vector<ShownField> FieldsShown(const ShownItem& item);

class AlertDetails {
 public:
  // Creates the controls for the question and lays the window out at its DPI, centred on
  // its screen's work area.
  void Create(HWND window, const Question& question);
  // Lays everything out again at `dpi` (WM_DPICHANGED).
  void Layout(UINT dpi);
  // Scroll bar, wheel, DPI and colour messages; true when handled, with `result`.
  bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
  void Paint(HDC dc) const;
  void CopyToClipboard() const;
  UINT dpi() const { return dpi_; }

 private:
  struct Placed {
    HWND control;
    RECT rect;  // in the content's coordinates: the window's client area when not scrolled
  };
  HFONT Font(const char* face, int hundredths, bool bold, bool italic, bool underline);
  int Px(int twips) const { return ::MulDiv(twips, static_cast<int>(dpi_), 1440); }
  void PlaceAll();
  void Scroll(int to);

  HWND window_ = nullptr;
  Question question_;
  UINT dpi_ = 96;
  std::vector<UniqueFont> fonts_;
  std::vector<Placed> placed_;
  std::vector<bool> changedName_;  // by field index
  int contentHeight_ = 0;
  int scroll_ = 0;
  int ruleY_ = 0;
};

}  // namespace quillfence
