/*
 * Builds the main window from a twip table and keeps its controls in step with the protection
 * controller it owns. Layout() adds one check box per switchable group to a fixed table, once. The
 * constructor creates the window, its controls, its icons and its system menu items. Load() then
 * fills the tray record, reads the start-minimised option and starts protection. Display() shows
 * the window for the first time, or minimises it to the tray, so Load must run before it for that
 * option to count. Messages go first to the layout (focus and DPI), then to the controller, then
 * to this window's own switch.
 */
#include "ui/main_window.h"

#include <algorithm>

#include "engine/options.h"
#include "resources/resource.h"
#include "ui/alert_window.h"
#include "ui/background_work.h"
#include "ui/layout.h"
#include "ui/message_loop.h"
#include "ui/pictures.h"
#include "ui/site_names.h"
#include "ui/success_window.h"
#include "win/text.h"

namespace quillfence {
namespace {

// There is no sizing border and no maximize box, so the fixed twip layout is never stretched and
// WM_SIZE matters only when minimising.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
// 1425 hundredths of a point is 14.25 points.
constexpr FontSpec kTahomaHeader{"Tahoma", 1425, true};
constexpr FontSpec kSansSerif825Italic{"MS Sans Serif", 825, false, true};
// The same colour goes to SetBkColor and to listBrush_ in WM_CTLCOLORLISTBOX, so the text cells
// and the empty part of the list match.
constexpr COLORREF kListBackground = 0x00F4F4F4;

// Controls inside a frame are placed at the frame's position plus their own.
const std::vector<ControlSpec>& Layout() {
  // Static, because WindowLayout keeps a pointer to this vector and requires it to outlive the
  // window.
  static std::vector<ControlSpec> specs = {
      {kForm1LblHeader, "lblHeader", ControlKind::kLabel, 600, 120, 3690, 465, "Quillfence",
       kTahomaHeader},
      {kForm1Frame2, "Frame2", ControlKind::kFrame, 6480, 120, 735, 615, "Status", kSansSerif825},
      {kForm1Frame3, "Frame3", ControlKind::kFrame, 480, 720, 3135, 1695, "", kSansSerif825},
      // Nine kinds share the frame that was laid out for four: rows 225 twips apart, as in
      // the databases' frame beside it. The switchable groups follow the IE kinds (added
      // below, from the table of groups); their boxes show whether the settings dialog has
      // them watched.
      {kForm1Label1, "Label1", ControlKind::kLabel, 480 + 120, 720 + 180, 1815, 255,
       "Protection Enabled For:", kSansSerif825},
      {kForm1Check1, "Check1", ControlKind::kCheckBox, 480 + 120, 720 + 465, 1335, 255,
       "Default Page", kSansSerif825},
      {kForm1Check2, "Check2", ControlKind::kCheckBox, 480 + 1680, 720 + 465, 1335, 255,
       "Home Page", kSansSerif825},
      {kForm1Check3, "Check3", ControlKind::kCheckBox, 480 + 120, 720 + 690, 1335, 255,
       "Search Page", kSansSerif825},
      {kForm1Check5, "Check5", ControlKind::kCheckBox, 480 + 1680, 720 + 690, 1335, 255, "BHOs",
       kSansSerif825},
      {kForm1Frame4, "Frame4", ControlKind::kFrame, 3720, 720, 3495, 1695, "", kSansSerif825},
      {kForm1Label3, "Label3", ControlKind::kLabel, 3720 + 240, 720 + 180, 1455, 255,
       "Databases loaded:", kSansSerif825},
      {kForm1Label5, "Label5", ControlKind::kLabel, 3720 + 240, 720 + 465, 1815, 255,
       "Default page database - ", kSansSerif825},
      {kForm1DefaultPageDate, "defaultpagedate", ControlKind::kLabel, 3720 + 2160, 720 + 465, 1215,
       255, "", kSansSerif825Italic, kEllipsis},
      {kForm1Label4, "Label4", ControlKind::kLabel, 3720 + 240, 720 + 690, 1815, 255,
       "Search page database - ", kSansSerif825},
      {kForm1SearchPageDate, "searchpagedate", ControlKind::kLabel, 3720 + 2160, 720 + 690, 1215,
       255, "", kSansSerif825Italic, kEllipsis},
      {kForm1Label6, "Label6", ControlKind::kLabel, 3720 + 240, 720 + 915, 1815, 255,
       "Home page database - ", kSansSerif825},
      {kForm1HomePageDate, "homepagedate", ControlKind::kLabel, 3720 + 2160, 720 + 915, 1215, 255,
       "", kSansSerif825Italic, kEllipsis},
      {kForm1Label7, "Label7", ControlKind::kLabel, 3720 + 240, 720 + 1140, 1575, 255,
       "BHO list database - ", kSansSerif825},
      {kForm1BhoDate, "bhodate", ControlKind::kLabel, 3720 + 2160, 720 + 1140, 1215, 255, "",
       kSansSerif825Italic, kEllipsis},
      // Five databases share the frame that was laid out for four: rows 225 twips apart.
      // The dates start a little right of their first place, so that the longest name,
      // "Extension list database - ", has its room at every DPI.
      {kForm1Label8, "Label8", ControlKind::kLabel, 3720 + 240, 720 + 1365, 1920, 255,
       "Extension list database - ", kSansSerif825},
      {kForm1ExtensionDate, "extlistdate", ControlKind::kLabel, 3720 + 2160, 720 + 1365, 1215, 255,
       "", kSansSerif825Italic, kEllipsis},
      {kForm1Frame1, "Frame1", ControlKind::kFrame, 480, 2400, 6735, 2055, "", kSansSerif825},
      {kForm1Label2, "Label2", ControlKind::kLabel, 480 + 120, 2400 + 240, 1815, 255,
       "Change Log:", kSansSerif825},
      {kForm1List1, "List1", ControlKind::kListBox, 480 + 240, 2400 + 600, 6255, 1230, "",
       kSansSerif825, kLeft, 4},
      {kForm1Status, "status", ControlKind::kLabel, 480, 4560, 6735, 255, kStatusOn, kSansSerif825,
       kCentered},
      {kForm1Toggle, "chameleonButton2", ControlKind::kButton, 480, 5040, 1815, 375,
       kStopProtection, kSansSerif825, kLeft, 0},
      {kForm1Settings, "chameleonButton3", ControlKind::kButton, 2520, 5040, 1455, 375, "Settings",
       kSansSerif825, kLeft, 1},
      {kForm1Minimize, "chameleonButton4", ControlKind::kButton, 4200, 5040, 1455, 375,
       "Minimize to Tray", kSansSerif825, kLeft, 2},
      {kForm1Exit, "chameleonButton1", ControlKind::kButton, 5880, 5040, 1215, 375, "Exit",
       kSansSerif825, kLeft, 3},
  };
  // A static initialiser runs only once, so repeated calls to Layout() never append the group
  // boxes twice.
  static const bool withGroups = [] {
    // Two to a row, left then right, below the IE kinds. The names stay where the frame's
    // check boxes are numbered: "Check6" on.
    static std::vector<std::string> names;
    const std::vector<GroupInfo>& groups = SwitchableGroups();
    // ControlSpec keeps c_str() pointers into these strings, and a reallocation could move short
    // strings' buffers, so the room is reserved before any pointer is taken.
    names.reserve(groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
      names.push_back("Check" + std::to_string(i + 6));
      const bool right = i % 2 == 1;
      const int row = static_cast<int>(i / 2);
      // Example: group 0 sits at left 480+120=600, top 720+915=1635, one row below Check3/Check5.
      // Group 3 is right, row 1: left 2160, top 1860. Left boxes are 1560 wide and right boxes
      // 1335.
      specs.push_back({GroupBox(i), names.back().c_str(), ControlKind::kCheckBox,
                       480 + (right ? 1680 : 120), 720 + 915 + 225 * row, right ? 1335 : 1560, 255,
                       groups[i].name, kSansSerif825});
    }
    return true;
  }();
  (void)withGroups;
  return specs;
}

}  // namespace

std::string LogLineNow(const std::string& message) {
  wchar_t time[80] = {};
  // With a null time, the current local time is formatted. On failure the buffer is emptied, so
  // the line is the message alone.
  if (::GetTimeFormatW(LOCALE_USER_DEFAULT, 0, nullptr, nullptr, time, 80) == 0) time[0] = L'\0';
  return Narrow(time) + message;
}

namespace {

// Drains the queue without blocking. A WM_QUIT taken here is posted again so that the main loop
// still sees it and ends.
void PumpPending() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    DeliverMessage(msg);
  }
}

}  // namespace

std::string AboutText() {
  return std::string(
             "Quillfence 1.0\n\nGuards your browsers' settings and asks you before a change "
             "stays.\n\nSites are named by the public suffix list of ") +
         PublicSuffixListDate() + " (publicsuffix.org, Mozilla Public License 2.0).";
}

// protection_ is declared first, so its engine exists before the window is created.
Form1::Form1(const EngineFactory& makeEngine) : protection_(*this, makeEngine) {
  // RegisterWindowMessage returns 0 on failure. HandleMessage checks for that so WM_NULL never
  // matches.
  taskbarCreated_ = ::RegisterWindowMessageA("TaskbarCreated");
  bringToFront_ = ::RegisterWindowMessageW(kBringToFrontMessage);
  CreateFor(0, "Quillfence", kStyle, 0, 0, 0, 0, nullptr);
  // If creation failed, nothing else is set up.
  if (!hwnd()) return;
  protection_.SetWindow(hwnd());
  // 7665 by 5595 twips is the client size, 511 by 373 pixels at 96 dpi.
  layout_.Create(hwnd(), Layout(), 7665, 5595);
  // This needs the DPI, which layout_.Create has just taken from the window.
  LoadIcons();
  HMENU systemMenu = ::GetSystemMenu(hwnd(), FALSE);
  ::AppendMenuW(systemMenu, MF_SEPARATOR, 0, nullptr);
  ::AppendMenuW(systemMenu, MF_STRING, kSysAbout, L"&About Quillfence");
  // The four IE kinds are always shown ticked and can't be clicked; they only show what is
  // guarded.
  for (int id : {kForm1Check1, kForm1Check2, kForm1Check3, kForm1Check5}) {
    ::SendMessageA(Control(id), BM_SETCHECK, BST_CHECKED, 0);
    ::EnableWindow(Control(id), FALSE);
  }
  // Group boxes are disabled too. They change only through the settings dialog, and ShowGroups
  // sets their ticks.
  for (std::size_t i = 0; i < SwitchableGroups().size(); ++i) {
    ::EnableWindow(Control(GroupBox(i)), FALSE);
  }
  ShowGroups();
  protection_.SetOnPolicies([this] { ShowPolicies(); });
  listBrush_.reset(::CreateSolidBrush(kListBackground));
  // When GetSysColorBrush gives null, statusBrush_ stays null and the status label is painted like
  // any other label.
  statusBrush_.reset(
      ::GetSysColorBrush(COLOR_INFOBK) ? ::CreateSolidBrush(::GetSysColor(COLOR_INFOBK)) : nullptr);
}

HICON Form1::ClassIcon(HINSTANCE instance) {
  // LR_SHARED: the system owns this icon, so it is never destroyed here.
  return static_cast<HICON>(
      ::LoadImageA(instance, MAKEINTRESOURCEA(QF_ICON_MAIN), IMAGE_ICON, 32, 32, LR_SHARED));
}

// The title bar and the task switcher take the icon in the sizes of the window's DPI.
void Form1::LoadIcons() {
  HINSTANCE instance = ::GetModuleHandleA(nullptr);
  UINT dpi = layout_.dpi();
  auto load = [&](int metric) {
    // For example, SM_CXICON at 144 dpi gives a larger picture than at 96, matching the title bar.
    int size = ::GetSystemMetricsForDpi(metric, dpi);
    return UniqueIcon(static_cast<HICON>(
        ::LoadImageA(instance, MAKEINTRESOURCEA(QF_ICON_MAIN), IMAGE_ICON, size, size, 0)));
  };
  UniqueIcon big = load(SM_CXICON);
  UniqueIcon small = load(SM_CXSMICON);
  ::SendMessageA(hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big.get()));
  ::SendMessageA(hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small.get()));
  // The window already holds the new icons, so replacing the members can now destroy the old ones
  // safely.
  bigIcon_ = std::move(big);
  smallIcon_ = std::move(small);
}

void Form1::ShowGroups() {
  const std::vector<GroupInfo>& groups = SwitchableGroups();
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const bool on = protection_.engine().watchGroup(groups[i].group);
    ::SendMessageA(Control(GroupBox(i)), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
  }
}

void Form1::Load() {
  loaded_ = true;
  // The tray record comes first: anything later may minimise the window. The picture is
  // 32 pixels at 96 dpi.
  int traySize = layout_.Scale(32);
  trayIcon_.reset(
      static_cast<HICON>(::LoadImageA(::GetModuleHandleA(nullptr), MAKEINTRESOURCEA(QF_ICON_TRAY),
                                      IMAGE_ICON, traySize, traySize, 0)));
  tray_.Fill(hwnd(), trayIcon_.get());
  // Display reads this value, so a Display before Load ignores the option.
  startMinimized_ = StartMinimized();
  SendEvent(MakeEvent(EventId::kGuardStarted));
  protection_.Start();
  ShowPolicies();
}

void Form1::ShowPolicies() {
  ShowGroups();
  const Policies& policies = protection_.policies();
  // Stopping not allowed: the button is greyed while protection is on (and protection is
  // never left off then).
  ::EnableWindow(Control(kForm1Toggle), policies.stopAllowed || !protection_.on());
  // While off, the caption and status stay as ToggleProtection left them.
  if (protection_.on()) {
    ::SetWindowTextW(Control(kForm1Toggle), Widen(kStopProtection).c_str());
    ShowStatus();
  }
  if (settings_ && settings_->open()) settings_->ShowPolicies(policies);
}

void Form1::ReportEnd() {
  // The Exit button, WM_ENDSESSION and WM_DESTROY can all reach here; the flag sends the event
  // once.
  if (endReported_) return;
  endReported_ = true;
  SendEvent(MakeEvent(EventId::kGuardEnded));
}

void Form1::SendEvent(const GuardEvent& event) {
  protection_.SendEvent(event);
}

void Form1::Display() {
  if (displayed_) return;
  displayed_ = true;
  // Minimising raises WM_SIZE, which hides the window and adds the tray icon.
  ::ShowWindow(hwnd(), startMinimized_ && !showRequested_ ? SW_MINIMIZE : SW_SHOWNORMAL);
}

void Form1::BringToFront() {
  // Before the first showing, the request is only recorded and Display shows the window normally.
  if (!displayed_) {
    showRequested_ = true;
    return;
  }
  if (inTray_) {
    RestoreFromTray();
    return;
  }
  // Minimised but not in the tray: restore it in place.
  if (::IsIconic(hwnd())) ::ShowWindow(hwnd(), SW_RESTORE);
  ::ShowWindow(hwnd(), SW_SHOW);
  ::SetForegroundWindow(hwnd());
}

void Form1::KeepHistory(std::wstring path) {
  protection_.KeepHistory(std::move(path));
  // The menu item is added only when the controller's history is enabled.
  if (!protection_.history().enabled()) return;
  HMENU menu = ::GetSystemMenu(hwnd(), FALSE);
  ::AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  ::AppendMenuW(menu, MF_STRING, kSysOpenHistory, L"Open &History File");
}

void Form1::OnSize(WPARAM type) {
  // Both the minimize box and "Minimize to Tray" end here, hiding the window behind the tray icon.
  if (type != SIZE_MINIMIZED) return;
  ::ShowWindow(hwnd(), SW_HIDE);
  tray_.Add();
  inTray_ = true;
}

void Form1::OnMouseMove(LPARAM lParam) {
  // The tray icon's notifications arrive here with the mouse message where a real move
  // has its x coordinate; both take the same path.
  if (TrayIcon::IsRestoreCode(LOWORD(lParam))) RestoreFromTray();
}

void Form1::RestoreFromTray() {
  ::ShowWindow(hwnd(), SW_RESTORE);
  ::SetForegroundWindow(hwnd());
  ::ShowWindow(hwnd(), SW_SHOW);
  // The tray icon goes only after the window is back, so the guard is never left unreachable.
  tray_.Delete();
  inTray_ = false;
}

void Form1::ToggleProtection() {
  // `on` is the state being switched to.
  const bool on = !protection_.on();
  // The organisation does not let the user stop it (the button is greyed; this covers any
  // other way in).
  if (!on && !protection_.policies().stopAllowed) return;
  protection_.SetOn(on);
  SendEvent(MakeEvent(on ? EventId::kProtectionStarted : EventId::kProtectionStopped));
  ShowStatus();
  ::SetWindowTextW(Control(kForm1Toggle), Widen(on ? kStopProtection : kStartProtection).c_str());
}

void Form1::ShowStatus() {
  ::InvalidateRect(hwnd(), nullptr, TRUE);  // the lamp
  // Off takes precedence over partial, matching lampColor().
  const char* status = !protection_.on() ? kStatusOff : partial_ ? kStatusPartial : kStatusOn;
  ::SetWindowTextW(Control(kForm1Status), Widen(status).c_str());
}

void Form1::ShowPartialProtection(bool partial) {
  partial_ = partial;
  ShowStatus();
}

std::vector<std::string> Form1::LogLines() const {
  std::vector<std::string> lines;
  HWND list = Control(kForm1List1);
  // LB_GETCOUNT gives LB_ERR (-1) on failure, so the loop then adds nothing.
  LRESULT count = ::SendMessageW(list, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    LRESULT length = ::SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
    // An item whose length can't be read (LB_ERR) is skipped.
    if (length < 0) continue;
    // One extra character for the terminating null written by LB_GETTEXT, dropped by the resize
    // below.
    std::wstring line(static_cast<size_t>(length) + 1, L'\0');
    ::SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line.data()));
    line.resize(static_cast<size_t>(length));
    lines.push_back(Narrow(line));
  }
  return lines;
}

void Form1::RunInBackground(const std::function<void()>& work) {
  RunWhileAnswering(work);
}

bool Form1::Ask(const Question& question) {
  return AskQuestion(question);
}

void Form1::AddLogLine(const std::string& message) {
  HWND list = Control(kForm1List1);
  // A place's name or an item's text comes from outside: one entry is one line, and
  // nothing in it hides or reorders what stands beside it.
  std::wstring line = Widen(LogLineNow(VisibleText(message)));
  LRESULT index = ::SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
  if (index >= 0) ::SendMessageW(list, LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
  // The history file gets the message as passed in, without the time or VisibleText.
  protection_.AppendHistory(message);
}

void Form1::ShowSuccess(const std::string& text) {
  SuccessWindow::Show(text);
}

void Form1::SetDatabaseDate(DatabaseKind kind, const std::string& date) {
  // Indexed by DatabaseKind's value, so this order must follow that enum's order.
  static constexpr int kLabels[] = {kForm1DefaultPageDate, kForm1SearchPageDate, kForm1HomePageDate,
                                    kForm1BhoDate, kForm1ExtensionDate};
  ::SetWindowTextW(Control(kLabels[static_cast<int>(kind)]), Widen(date).c_str());
}

void Form1::ShowMainWindow() {
  // Queued messages are handled before showing, and those raised by showing (such as WM_SIZE from
  // minimising) right after.
  PumpPending();
  Display();
  PumpPending();
}

void Form1::OnCommand(int id) {
  switch (id) {
    case kForm1Toggle:
      ToggleProtection();
      break;
    case kForm1Settings:
      if (settings_ && settings_->open()) {
        ::SetForegroundWindow(settings_->hwnd());
      } else {
        // The dialog's switches change the engine's watch, then re-tick the boxes here. The
        // controller's status goes back to the dialog.
        settings_ = std::make_unique<SettingsWindow>(
            [this](PlaceGroup group, bool on) {
              const std::int32_t status = protection_.SetWatchGroup(group, on);
              ShowGroups();
              return status;
            },
            protection_.policies());
      }
      break;
    case kForm1Minimize:
      ::ShowWindow(hwnd(), SW_MINIMIZE);
      break;
    case kForm1Exit:
      // Ends at once: the record is already stored at every decision.
      ReportEnd();
      ::ExitProcess(0);
  }
}

void Form1::OnPaint() {
  PaintDc paint(hwnd());
  HDC dc = paint.get();
  const WindowLayout& l = layout_;
  DrawWarningTriangle(dc, l.Px(120), l.Px(120), l.Px(360), kWarningRed);
  {
    // Pen width is 1 pixel at 96 dpi, 2 at 144 (MulDiv rounds 1.5 up).
    UniquePen grey(::CreatePen(PS_SOLID, l.Scale(1), kGrey));
    // The inner scope destroys selectPen before grey, so the old pen is back in the DC before this
    // one is deleted.
    SelectGuard selectPen(dc, grey.get());
    ::MoveToEx(dc, l.Px(615), l.Px(480), nullptr);
    ::LineTo(dc, l.Px(5040), l.Px(480));
  }
  // The status lamp: a circle of the smaller side's diameter, centred in its box.
  int left = l.Px(6480 + 120), top = l.Px(120 + 240);
  int width = l.Px(495), height = l.Px(255);
  int diameter = std::min(width, height);
  int x = left + (width - diameter) / 2, y = top + (height - diameter) / 2;
  UniqueBrush fill(::CreateSolidBrush(lampColor()));
  // Declared after fill, so the guard restores the old brush before fill is deleted.
  SelectGuard selectBrush(dc, fill.get());
  ::Ellipse(dc, x, y, x + diameter, y + diameter);
}

LRESULT Form1::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  // The layout comes first for focus and DPI. After a DPI change the icons are reloaded at the new
  // sizes.
  if (layout_.HandleMessage(message, wParam, lParam)) {
    if (message == WM_DPICHANGED) LoadIcons();
    return 0;
  }
  // Messages the controller claims stop here.
  if (protection_.HandleMessage(message, wParam)) return 0;
  switch (message) {
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED) OnCommand(LOWORD(wParam));
      return 0;
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      int id = ::GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
      // The status line gets the tooltip-info background whenever that brush exists.
      if (id == kForm1Status && statusBrush_) {
        ::SetBkColor(dc, ::GetSysColor(COLOR_INFOBK));
        return reinterpret_cast<LRESULT>(statusBrush_.get());
      }
      ::SetBkMode(dc, TRANSPARENT);
      if (id == kForm1LblHeader) {
        // Truly transparent: the header's box lies over the grey line. Its text never
        // changes, so nothing needs erasing.
        ::SetTextColor(dc, kGrey);
        // The null brush leaves the grey rule under the header visible through its box.
        return reinterpret_cast<LRESULT>(::GetStockObject(NULL_BRUSH));
      }
      // All other labels draw transparent text on white.
      return reinterpret_cast<LRESULT>(::GetStockObject(WHITE_BRUSH));
    }
    case WM_CTLCOLORLISTBOX:
      ::SetBkColor(reinterpret_cast<HDC>(wParam), kListBackground);
      return reinterpret_cast<LRESULT>(listBrush_.get());
    case WM_PAINT:
      OnPaint();
      return 0;
    case WM_SIZE:
      OnSize(wParam);
      return 0;
    case WM_MOUSEMOVE:
      OnMouseMove(lParam);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of a system command's wParam belong to the system, so they are masked
      // off; both of our IDs keep them zero.
      if ((wParam & 0xFFF0) == kSysOpenHistory) {
        protection_.OpenHistory();
        return 0;
      }
      if ((wParam & 0xFFF0) == kSysAbout) {
        ::MessageBoxW(hwnd(), Widen(AboutText()).c_str(), L"About Quillfence",
                      MB_OK | MB_ICONINFORMATION);
        return 0;
      }
      // Other system commands (move, close, minimise) go on to DefaultProc.
      break;
    case WM_ENDSESSION:
      // A nonzero wParam means the session really ends.
      if (wParam) ReportEnd();
      return 0;
    case WM_DESTROY:
      ReportEnd();
      ::PostQuitMessage(0);
      return 0;
  }
  // Registered message numbers aren't constants, so they can't be switch cases.
  if (message == bringToFront_ && bringToFront_ != 0) {
    BringToFront();
    return 0;
  }
  if (message == taskbarCreated_ && taskbarCreated_ != 0) {
    // The shell restarted and forgot our icon: without it a hidden guard is unreachable.
    if (inTray_) tray_.Add();
    return 0;
  }
  return DefaultProc(message, wParam, lParam);
}

}  // namespace quillfence
