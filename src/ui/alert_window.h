// The two alert windows: `alert` (a watched page changed) and `bhoalert` (a new Browser
// Helper Object). Each is loaded for one question and unloaded by its answer.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "engine/engine_host.h"
#include "ui/alert_details.h"
#include "ui/layout.h"
#include "win/unique.h"
#include "win/window.h"

namespace quillfence {

// kPage and kBho are Internet Explorer's page and BHO alerts; kDetails is the alert of
// every other place, which shows a change field by field.
enum class AlertKind { kPage, kBho, kDetails };

// Control ids of both alert windows.
enum AlertControl : int {
  kAlertImage1 = 100,
  kAlertLabel1,
  kAlertLabel2,
  kAlertLabel10,
  kAlertMainWarning,
  kAlertSubtitleMain,
  kAlertOldValue,
  kAlertLabel5,
  kAlertNewValue,
  kAlertNewBho,
  kAlertLabel3,
  kAlertProgId,
  kAlertLabel4,
  kAlertLocation,
  kAlertSpyware,
  kAlertSpyware2,
  kAlertLabel6,
  kAlertLabel7,
  kAlertYes,  // chameleonButton1
  kAlertNo,   // chameleonButton2
};

inline constexpr char kAlertCaption[] = "QUILLFENCE ALERT!";

class AlertWindow : public Window<AlertWindow> {
 public:
  static constexpr char kClassName[] = "QuillfenceAlert";

  // Loads the window (hidden) and runs its load steps; the keep-on-top timer starts.
  explicit AlertWindow(AlertKind kind);
  // The details alert for the question.
  explicit AlertWindow(const Question& question);

  AlertKind kind() const { return kind_; }
  HWND Control(int id) const { return ::GetDlgItem(hwnd(), id); }
  void SetLabel(int id, const std::string& text);
  // Sets the spyware sentence and makes it visible (with the recommendation on bhoalert).
  void ShowSpyware(const std::string& line);

  // The window that was active when this kind of alert was last loaded. It outlives the
  // window: the next load first shows it again.
  static HWND& ActiveAtLoad(AlertKind kind);

  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

 private:
  void Load();
  void OnTick();
  void OnPaint();
  void Answer(bool yes);

  AlertKind kind_;
  WindowLayout layout_;
  AlertDetails details_;
};

// Fill, show and wait: the whole question, answered YES (true) or NO.
bool AskQuestion(const Question& question);

}  // namespace quillfence
