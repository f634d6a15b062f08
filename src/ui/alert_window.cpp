#include "ui/alert_window.h"

#include "ui/answers.h"
#include "ui/layout.h"
#include "ui/pictures.h"
#include "ui/stay_on_top.h"
#include "win/error.h"
#include "win/text.h"

namespace quillfence {
namespace {

constexpr UINT_PTR kKeepOnTopTimer = 1;
// Asked for 5 ms; Windows delivers no faster than its own minimum (10 to 16 ms).
constexpr UINT kKeepOnTopMs = 5;

const std::vector<ControlSpec>& PageLayout() {
  static const std::vector<ControlSpec> specs = {
      {kAlertLabel1, "Label1", ControlKind::kLabel, 1440, 240, 5055, 495, "IE SETTINGS CHANGED!",
       kArial18Bold, kCentered},
      {kAlertLabel2, "Label2", ControlKind::kLabel, 1440, 840, 5055, 255, "Quillfence Alert",
       kArial825, kCentered},
      {kAlertMainWarning, "mainwarning", ControlKind::kLabel, 240, 1320, 6495, 255,
       "WARNING! Your <> page has changed!", kArial9Bold},
      {kAlertSubtitleMain, "subtitlemain", ControlKind::kLabel, 240, 1680, 6255, 255,
       "Your <> has been changed from", kArial9},
      {kAlertOldValue, "oldvalue", ControlKind::kLabel, 240, 1920, 6255, 255,
       "<ie searchpage text>", kArial825Italic, kEllipsis},
      {kAlertLabel5, "Label5", ControlKind::kLabel, 240, 2160, 6255, 255, "to the following",
       kArial9},
      {kAlertNewValue, "newvalue", ControlKind::kLabel, 240, 2400, 6255, 255,
       "<new ie searchpage text>", kArial825Italic, kEllipsis},
      // Two lines between the new value and the rule (clear of it at every DPI): with
      // most names the line is wider than the window, and it wraps after "spyware:".
      {kAlertSpyware, "spyware", ControlKind::kLabel, 240, 2655, 6495, 450,
       "This new setting has been identified as a part of the spyware: Sample.", kArial9Bold,
       kCentered | kWraps | kHidden},
      {kAlertLabel6, "Label6", ControlKind::kLabel, 120, 3360, 6615, 255,
       "WOULD YOU LIKE TO UNDO THE CHANGE?", kArial9Underline, kCentered},
      {kAlertLabel7, "Label7", ControlKind::kLabel, 120, 3720, 6615, 495,
       " (Select YES to change the setting back to its original value. Select NO to keep this "
       "new value.)",
       kArial9, kCentered | kWraps},
      {kAlertYes, "chameleonButton1", ControlKind::kButton, 840, 4320, 2175, 375,
       "YES - UNDO CHANGE", kSansSerif825Bold, kLeft, 0},
      {kAlertNo, "chameleonButton2", ControlKind::kButton, 3840, 4320, 2175, 375, "NO - KEEP NEW",
       kSansSerif825Bold, kLeft, 1},
  };
  return specs;
}

const std::vector<ControlSpec>& BhoLayout() {
  static const std::vector<ControlSpec> specs = {
      {kAlertLabel1, "Label1", ControlKind::kLabel, 1440, 120, 5055, 495, "IE SETTINGS CHANGED!",
       kArial18Bold, kCentered},
      {kAlertLabel10, "Label10", ControlKind::kLabel, 1440, 600, 5055, 255, "NEW BHO DETECTED!",
       kArial9Bold, kCentered | kRedText},
      {kAlertLabel2, "Label2", ControlKind::kLabel, 1440, 840, 5055, 255, "Quillfence Alert",
       kArial825, kCentered},
      {kAlertMainWarning, "mainwarning", ControlKind::kLabel, 240, 1320, 6495, 255,
       "WARNING! A BHO (Browser Help Object) has been added!", kArial9Bold},
      {kAlertSubtitleMain, "subtitlemain", ControlKind::kLabel, 240, 1680, 6255, 255,
       "The following BHO has been added to your system!", kArial9},
      {kAlertNewBho, "newbho", ControlKind::kLabel, 240, 1920, 6255, 255, "<ie searchpage text>",
       kArial825Italic, kEllipsis},
      {kAlertLabel5, "Label5", ControlKind::kLabel, 360, 2160, 6255, 255,
       "We were able to obtain the following information about it:", kArial9},
      {kAlertLabel3, "Label3", ControlKind::kLabel, 600, 2520, 615, 255, "ProgID:", kArial9},
      {kAlertProgId, "progid", ControlKind::kLabel, 1320, 2520, 5175, 255, "n/a", kArial825Italic,
       kEllipsis},
      {kAlertLabel4, "Label4", ControlKind::kLabel, 600, 2760, 1095, 255,
       "File Location:", kArial9},
      {kAlertLocation, "location", ControlKind::kLabel, 1800, 2760, 4695, 255, "n/a",
       kArial825Italic, kEllipsis},
      // The spyware line takes two lines (see the page alert), the advice under it one;
      // together they fill the room between the file location and the rule, clear of it.
      {kAlertSpyware, "spyware", ControlKind::kLabel, 240, 3015, 6495, 465,
       "This new setting has been identified as a part of the spyware: Sample.", kArial9Bold,
       kCentered | kWraps | kHidden},
      {kAlertSpyware2, "spyware2", ControlKind::kLabel, 240, 3480, 6495, 225,
       "It is recommended that you run an anti-spyware program immediately!", kArial9Bold,
       kCentered | kHidden},
      {kAlertLabel6, "Label6", ControlKind::kLabel, 120, 3840, 6615, 255,
       "WOULD YOU LIKE TO REMOVE THE BHO FROM THE REGISTRY?", kArial9Underline, kCentered},
      {kAlertLabel7, "Label7", ControlKind::kLabel, 0, 4200, 6855, 495,
       " (Select YES to remove the BHO settings from your registry. If identified as spyware, you "
       "should still run an anti-spyware program to clean up the associated files.)",
       kArial9, kCentered | kWraps},
      {kAlertYes, "chameleonButton1", ControlKind::kButton, 840, 4800, 2175, 375,
       "YES - REMOVE BHO", kSansSerif825Bold, kLeft, 0},
      {kAlertNo, "chameleonButton2", ControlKind::kButton, 3840, 4800, 2175, 375, "NO - KEEP BHO",
       kSansSerif825Bold, kLeft, 1},
  };
  return specs;
}

// The two lines of each window, in twips.
constexpr Line kPageLines[] = {{120, 1200, 6720, 1200}, {120, 3120, 6720, 3120}};
constexpr Line kBhoLines[] = {{120, 1200, 6720, 1200}, {120, 3720, 6720, 3720}};

}  // namespace

HWND& AlertWindow::ActiveAtLoad(AlertKind kind) {
  static HWND page = nullptr;
  static HWND bho = nullptr;
  static HWND details = nullptr;
  return kind == AlertKind::kPage ? page : kind == AlertKind::kBho ? bho : details;
}

AlertWindow::AlertWindow(AlertKind kind) : kind_(kind) {
  constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  CreateFor(WS_EX_TOOLWINDOW, kAlertCaption, kStyle, 0, 0, 0, 0, nullptr);
  if (!hwnd()) return;
  layout_.Create(hwnd(), kind == AlertKind::kPage ? PageLayout() : BhoLayout(), 6900,
                 kind == AlertKind::kPage ? 4845 : 5385);
  Load();
}

AlertWindow::AlertWindow(const Question& question) : kind_(AlertKind::kDetails) {
  constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  CreateFor(WS_EX_TOOLWINDOW, kAlertCaption, kStyle, 0, 0, 0, 0, nullptr);
  if (!hwnd()) return;
  details_.Create(hwnd(), question);
  Load();
}

void AlertWindow::Load() {
  // Load: bring back the window that was active at the previous load, go on top, and
  // remember what is active now (this window is not visible yet).
  HWND& activeAtLoad = ActiveAtLoad(kind_);
  ::ShowWindow(activeAtLoad, SW_SHOWNORMAL);
  SetTopmostWhileHidden(hwnd());
  activeAtLoad = ::GetActiveWindow();
  ::SetTimer(hwnd(), kKeepOnTopTimer, kKeepOnTopMs, nullptr);
}

void AlertWindow::SetLabel(int id, const std::string& text) {
  ::SetWindowTextW(Control(id), Widen(text).c_str());
}

void AlertWindow::ShowSpyware(const std::string& line) {
  SetLabel(kAlertSpyware, line);
  ::ShowWindow(Control(kAlertSpyware), SW_SHOW);
  if (kind_ == AlertKind::kBho) ::ShowWindow(Control(kAlertSpyware2), SW_SHOW);
}

void AlertWindow::OnTick() {
  SetTopmost(hwnd(), true);
  HWND activeAtLoad = ActiveAtLoad(kind_);
  if (::GetActiveWindow() == activeAtLoad) return;
  ShowAndKeepOnTop(activeAtLoad, hwnd());
}

void AlertWindow::Answer(bool yes) {
  SetAnswer(yes);
  ::DestroyWindow(hwnd());
}

void AlertWindow::OnPaint() {
  PaintDc paint(hwnd());
  HDC dc = paint.get();
  if (kind_ == AlertKind::kDetails) {
    details_.Paint(dc);
    return;
  }
  // The picture is shown at its own size: 64 pixels at 96 dpi.
  DrawWarningTriangle(dc, layout_.Px(120), layout_.Px(120), layout_.Scale(64), kWarningRed);
  UniquePen pen(::CreatePen(PS_SOLID, layout_.Scale(1), RGB(0, 0, 0)));
  SelectGuard selectPen(dc, pen.get());
  for (const Line& line : kind_ == AlertKind::kPage ? kPageLines : kBhoLines) {
    ::MoveToEx(dc, layout_.Px(line.x1), layout_.Px(line.y1), nullptr);
    ::LineTo(dc, layout_.Px(line.x2), layout_.Px(line.y2));
  }
}

LRESULT AlertWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (kind_ == AlertKind::kDetails) {
    LRESULT result = 0;
    if (details_.HandleMessage(message, wParam, lParam, result)) return result;
    // The focus goes back to where it was, or to YES when the window opens.
    if (message == WM_ACTIVATE && LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) {
      HWND focus = ::GetFocus();
      if (!focus || !::IsChild(hwnd(), focus)) ::SetFocus(Control(kAlertYes));
      return 0;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == kAlertCopy && HIWORD(wParam) == BN_CLICKED) {
      details_.CopyToClipboard();
      return 0;
    }
  } else if (layout_.HandleMessage(message, wParam, lParam)) {
    return 0;
  }
  switch (message) {
    case WM_TIMER:
      if (wParam == kKeepOnTopTimer) OnTick();
      return 0;
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED &&
          (LOWORD(wParam) == kAlertYes || LOWORD(wParam) == kAlertNo)) {
        Answer(LOWORD(wParam) == kAlertYes);
        return 0;
      }
      // Esc: the dialog navigation cancels, which is what closing the window does.
      if (LOWORD(wParam) == IDCANCEL) {
        Answer(true);
        return 0;
      }
      break;
    case WM_CLOSE:
      // Closing without a button (close box, Alt+F4, system menu) undoes the change: when
      // in doubt the guard protects.
      Answer(true);
      return 0;
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      ::SetBkMode(dc, TRANSPARENT);
      if (::GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) == kAlertLabel10) {
        ::SetTextColor(dc, RGB(0xFF, 0, 0));
      }
      return reinterpret_cast<LRESULT>(::GetStockObject(WHITE_BRUSH));
    }
    case WM_PAINT:
      OnPaint();
      return 0;
  }
  return DefaultProc(message, wParam, lParam);
}

namespace {

void RequireLoaded(const AlertWindow& alert) {
  if (!alert.hwnd()) {
    throw Error(static_cast<std::int32_t>(::GetLastError()), "",
                "The alert window could not be created.");
  }
}

}  // namespace

namespace {

// The red line under the values: the spyware's name, a note of the place's own (for
// example, that the undo waits for a browser to close), and for a change that keeps coming
// back how often, with its most probable source.
std::string RedLine(const Question& question) {
  std::string red;
  for (const std::string* part : {&question.spywareLine, &question.note, &question.returns}) {
    if (part->empty()) continue;
    if (!red.empty()) red += " ";
    red += *part;
  }
  if (!question.sources.empty()) red += " Probably: " + question.sources.front();
  return red;
}

}  // namespace

bool AskQuestion(const Question& question) {
  const WatchedPlace& place = *question.place;
  const std::string red = RedLine(question);
  if (place.alert == AlertStyle::kItem) {
    AlertWindow alert(AlertKind::kBho);
    RequireLoaded(alert);
    // The view goes after the CLSID in its own label: the one place that has room for it
    // without moving anything.
    alert.SetLabel(kAlertNewBho, place.itemQualifier.empty()
                                     ? question.newValue
                                     : question.newValue + " (" + place.itemQualifier + ")");
    alert.SetLabel(kAlertProgId, question.progId);
    alert.SetLabel(kAlertLocation, question.location);
    if (!red.empty()) alert.ShowSpyware(red);
    return WaitForAnswer(alert.hwnd());
  }
  // Internet Explorer's pages keep their own alert; every other place shows its fields.
  if (!place.banner.empty()) {
    AlertWindow alert(question);
    RequireLoaded(alert);
    return WaitForAnswer(alert.hwnd());
  }
  AlertWindow alert(AlertKind::kPage);
  RequireLoaded(alert);
  alert.SetLabel(kAlertMainWarning, place.heading);
  alert.SetLabel(kAlertSubtitleMain, place.sentence);
  alert.SetLabel(kAlertOldValue, question.oldValue);
  alert.SetLabel(kAlertNewValue, question.newValue);
  if (!red.empty()) alert.ShowSpyware(red);
  return WaitForAnswer(alert.hwnd());
}

}  // namespace quillfence
