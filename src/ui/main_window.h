// The main window `Form1`: status, guarded kinds, database dates, the change log and the
// four buttons, the tray icon and the system menu. It is the engine's host (questions, log
// lines, notices, dates) and shows the state of the protection controller it owns, which
// runs the engine, the change watch, Timer1 and the history file.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/engine_host.h"
#include "ui/layout.h"
#include "ui/protection_controller.h"
#include "ui/settings_window.h"
#include "ui/tray_icon.h"
#include "win/unique.h"
#include "win/window.h"

namespace quillfence {

enum Form1Control : int {
  kForm1LblHeader = 200,
  kForm1Frame2,
  kForm1Frame3,
  kForm1Label1,
  kForm1Check1,
  kForm1Check2,
  kForm1Check3,
  kForm1Check5,
  kForm1Frame4,
  kForm1Label3,
  kForm1Label5,
  kForm1DefaultPageDate,
  kForm1Label4,
  kForm1SearchPageDate,
  kForm1Label6,
  kForm1HomePageDate,
  kForm1Label7,
  kForm1BhoDate,
  kForm1Frame1,
  kForm1Label2,
  kForm1List1,
  kForm1Status,
  kForm1Toggle,    // chameleonButton2
  kForm1Settings,  // chameleonButton3
  kForm1Minimize,  // chameleonButton4
  kForm1Exit,      // chameleonButton1
  kForm1Label8,
  kForm1ExtensionDate,
  // The switchable groups' boxes, in SwitchableGroups() order: GroupBox(i). Last, so that
  // a group added to the table takes a number of its own.
  kForm1Group0,
};
inline int GroupBox(std::size_t index) {
  return kForm1Group0 + static_cast<int>(index);
}

inline constexpr char kStopProtection[] = "Stop Protection";
inline constexpr char kStartProtection[] = "Start Protection";
inline constexpr char kStatusOn[] = "Quillfence is currently protecting your system.";
inline constexpr char kStatusOff[] =
    "Quillfence is currently DISABLED. Your system is receiving NO protection.";
// On, while a watched place cannot be read; the change log names it and says why.
inline constexpr char kStatusPartial[] =
    "Quillfence is protecting your system only in part (see the change log).";
inline constexpr COLORREF kLampOn = 0x0000FF00;
inline constexpr COLORREF kLampPartial = 0x0000FFFF;
inline constexpr COLORREF kLampOff = 0x000000FF;
// A later start of the program asks the running guard's main window, by this registered
// message, to come to the front.
inline constexpr wchar_t kBringToFrontMessage[] = L"Quillfence.BringToFront";
// The system menu's item that opens the history file.
inline constexpr UINT kSysOpenHistory = 0x0010;
inline constexpr UINT kSysAbout = 0x0020;

// What "About Quillfence" in the main window's system menu shows: the version and the date
// of the public suffix list compiled in.
std::string AboutText();

class Form1 : public Window<Form1>, public EngineHost {
 public:
  static constexpr char kClassName[] = "QuillfenceMain";

  // Creates the window, not yet shown, with the timer off, and its controller's engine,
  // which asks through this window.
  explicit Form1(const EngineFactory& makeEngine);

  static HICON ClassIcon(HINSTANCE instance);

  // The window's load: the tray record, the start-minimised option, then the controller's
  // start (the start-up check, the change watch, Timer1).
  void Load();
  bool loaded() const { return loaded_; }

  // Shows the window, or, when it is to start minimised, sends it to the notification
  // area. Only the first call does anything: later showings leave it where it is.
  void Display();
  bool displayed() const { return displayed_; }
  bool inTray() const { return inTray_; }
  TrayIcon& tray() { return tray_; }
  SettingsWindow* settingsWindow() { return settings_.get(); }

  ProtectionController& protection() { return protection_; }
  HWND Control(int id) const { return ::GetDlgItem(hwnd(), id); }
  COLORREF lampColor() const {
    return !protection_.on() ? kLampOff : partial_ ? kLampPartial : kLampOn;
  }
  std::vector<std::string> LogLines() const;

  // Turns protection off or on and shows it: the toggle's caption, the lamp, the status.
  void ToggleProtection();

  // Shows the window in front, from the notification area too; before its first showing
  // it only makes sure that showing is a normal one.
  void BringToFront();

  // Appends every log line to the history file at this path as well, and offers the file
  // in the system menu.
  void KeepHistory(std::wstring path);

  // EngineHost
  bool Ask(const Question& question) override;
  void AddLogLine(const std::string& message) override;
  void ShowSuccess(const std::string& text) override;
  void SetDatabaseDate(DatabaseKind kind, const std::string& date) override;
  void ShowMainWindow() override;
  void ShowPartialProtection(bool partial) override;
  void RunInBackground(const std::function<void()>& work) override;
  void SendEvent(const GuardEvent& event) override;

  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  void OnPaint();
  void OnCommand(int id);
  void OnSize(WPARAM type);
  void OnMouseMove(LPARAM lParam);
  void RestoreFromTray();

  void LoadIcons();
  // The status line and the lamp as the protection stands.
  void ShowStatus();
  // Ticks the switchable groups' boxes that are watched.
  void ShowGroups();
  // What the organisation's policies set: the groups, "Stop Protection" greyed when
  // stopping is not allowed, and the settings dialog's managed options.
  void ShowPolicies();
  // Reports the guard's end to the event log, once.
  void ReportEnd();
  bool endReported_ = false;

  // First: its engine is made before the window and goes after everything else here.
  ProtectionController protection_;
  WindowLayout layout_;
  UniqueIcon bigIcon_;
  UniqueIcon smallIcon_;
  UniqueBrush listBrush_;
  UniqueBrush statusBrush_;
  bool loaded_ = false;
  bool displayed_ = false;
  bool startMinimized_ = false;
  bool inTray_ = false;
  // A watched place cannot be read: the protection is partial.
  bool partial_ = false;
  bool showRequested_ = false;
  UINT bringToFront_ = 0;
  TrayIcon tray_;
  UniqueIcon trayIcon_;
  UINT taskbarCreated_ = 0;
  std::unique_ptr<SettingsWindow> settings_;
};

// The change-log line: the local time of day in the user's format, then the message.
std::string LogLineNow(const std::string& message);

}  // namespace quillfence
