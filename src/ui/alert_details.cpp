/*
 * Builds the alert window's contents for one Question and keeps them in place: header labels, the
 * place's heading and sentence, each change's fields as a name label beside a read-only edit, a
 * red line, the undo question and three buttons. A field whose value holds addresses is followed
 * by a derived "Site" row. Create stores the window and question and calls Layout, which destroys
 * every child and rebuilds at the given DPI in up to three passes until the window fits its
 * monitor's work area, the last pass with a vertical scroll bar. Layout records each control's
 * unscrolled rectangle in placed_, and PlaceAll shifts them by scroll_, which Scroll and the
 * scroll messages change. DetailsText gives the same content as plain text for CopyToClipboard.
 */
#include "ui/alert_details.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "engine/names.h"
#include "ui/alert_window.h"
#include "ui/buttons.h"
#include "ui/layout.h"
#include "ui/pictures.h"
#include "ui/site_names.h"
#include "win/text.h"

namespace quillfence {
namespace {

// The designed width of the window's client area, in twips; narrower on a small screen.
constexpr int kClientWidth = 9600;
// Margin and gap are in the same units as kClientWidth and go through Px like it.
constexpr int kMargin = 240;
constexpr int kGap = 120;
// Used by HandleMessage for changed field names and for the red line's label.
constexpr COLORREF kMarkRed = RGB(0xC0, 0, 0);

// A blank value shows as "(empty)", so an emptied setting is still visible as a value.
std::string Shown(const std::string& value) {
  return value.empty() ? "(empty)" : VisibleText(value);
}

// Only such fields get a Site row from FieldsShown.
bool HoldsAddresses(const ShownField& field) {
  return field.address || field.value.find("://") != std::string::npos;
}

// Words of a value that are host names on their own ("search engine find.example"): letters,
// figures, dots and dashes, with a dot inside and a letter somewhere.
std::vector<std::string> BareHostsIn(const std::string& value) {
  std::vector<std::string> hosts;
  std::size_t at = 0;
  while (at < value.size()) {
    // With no separator left, find_first_of gives npos and min clamps it to the end, so the last
    // word runs to the end of the value and `at` then passes the size, ending the loop.
    const std::size_t end = std::min(value.find_first_of(" ,;|\t\r\n", at), value.size());
    // Two adjacent separators give an empty word; it fails the first test below before front() or
    // back() is read.
    const std::string word = value.substr(at, end - at);
    at = end + 1;
    const bool hostLike =
        word.find('.') != std::string::npos && word.front() != '.' && word.back() != '.' &&
        std::all_of(word.begin(), word.end(),
                    [](char c) {
                      return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
                    }) &&
        std::any_of(word.begin(), word.end(),
                    [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
    if (hostLike) hosts.push_back(word);
  }
  return hosts;
}

// The sites of the addresses in a value, each once; with `bare`, of the words that are
// host names as well.
std::string SitesOf(const std::string& value, bool bare) {
  // Bare words are added only when asked, so a non-address field contributes just the hosts
  // HostsIn finds.
  std::vector<std::string> hosts = HostsIn(value);
  if (bare) {
    for (std::string& host : BareHostsIn(value)) hosts.push_back(std::move(host));
  }
  std::vector<std::string> sites;
  for (const std::string& host : hosts) {
    std::string site = RegistrableDomain(host);
    // A host with no registrable domain is shown as it is, rather than dropped.
    if (site.empty()) site = host;
    // Duplicates are skipped and first-seen order kept, so two hosts with the same registrable
    // domain give one entry.
    if (std::find(sites.begin(), sites.end(), site) == sites.end()) sites.push_back(site);
  }
  std::string text;
  // Joined with ", "; an empty result makes FieldsShown add no Site row.
  for (const std::string& site : sites) text += (text.empty() ? "" : ", ") + site;
  return text;
}

// A question about several changes opens with how many were added and removed; then
// each change shows its own fields.
std::vector<ShownItem> ItemsShown(const Question& question) {
  std::vector<ShownItem> items;
  // The summary item is added only for two or more changes; for one, its own fields say it all.
  if (question.details.size() > 1) {
    ShownItem summary{std::to_string(question.details.size()) + " changes", {}, {}};
    if (question.oldValue != kNone) summary.fields.push_back({"Removed", question.oldValue});
    if (question.newValue != kNone) summary.fields.push_back({"Added", question.newValue, true});
    items.push_back(std::move(summary));
  }
  // At most kDetailItemsShown changes get controls; Layout mentions the rest in a label, and
  // DetailsText still copies them all.
  for (std::size_t i = 0; i < question.details.size() && i < kDetailItemsShown; ++i) {
    items.push_back(question.details[i]);
  }
  return items;
}

// The one line of what YES does: the items' own when they agree.
std::string YesLine(const Question& question) {
  // An empty string here gives the line under the question no text.
  if (question.details.empty()) return {};
  const std::string& first = question.details.front().yesDoes;
  for (const ShownItem& item : question.details) {
    // One differing item is enough to replace the whole line with a general one.
    if (item.yesDoes != first) return "YES undoes each change, as its own line says.";
  }
  return first;
}

// The red line: the spyware's name, the place's note unless it only says what YES does
// (the line under the question says that), and for a change that keeps coming back how
// often, with its most probable source.
std::string RedLine(const Question& question) {
  std::string note = question.note;
  // rfind from position 0 is a prefix test: a note beginning "YES " is dropped because YesLine
  // already says what YES does.
  if (note.rfind("YES ", 0) == 0) note.clear();
  std::string red;
  // std::as_const makes &note a const pointer like the other two, so the initializer list has one
  // element type; empty parts are skipped and the rest joined by single spaces.
  for (const std::string* part : {&question.spywareLine, &std::as_const(note), &question.returns}) {
    if (part->empty()) continue;
    if (!red.empty()) red += " ";
    red += *part;
  }
  // Only the first, most probable source is named.
  if (!question.sources.empty()) red += " Probably: " + question.sources.front();
  return red;
}

// The row's sentence leads into the old and new value of the page alert ("... has been
// changed from"); here the fields follow it.
std::string Sentence(const std::string& sentence) {
  // Five is the length of " from": "... has been changed from" becomes "... has been changed:".
  if (sentence.ends_with(" from")) return sentence.substr(0, sentence.size() - 5) + ":";
  return sentence;
}

// The height a wrapped text takes in `width` pixels with `font`.
int TextHeight(HWND window, HFONT font, const std::string& text, int width) {
  WindowDc dc(window);
  SelectGuard select(dc.get(), font);
  // With DT_CALCRECT, DrawTextW draws nothing and only sets the rectangle's bottom to the height
  // the wrapped text needs within `width`.
  RECT r{0, 0, width, 0};
  const std::wstring wide = Widen(text);
  ::DrawTextW(dc.get(), wide.c_str(), static_cast<int>(wide.size()), &r,
              DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX | DT_EXPANDTABS);
  return r.bottom - r.top;
}

int LineHeight(HWND window, HFONT font) {
  WindowDc dc(window);
  SelectGuard select(dc.get(), font);
  TEXTMETRICW metrics{};
  ::GetTextMetricsW(dc.get(), &metrics);
  // One line's height in this font; the value controls divide measured heights by it to count
  // lines.
  return metrics.tmHeight;
}

}  // namespace

// Site rows carry their source field's pinned flag, so they are capped at the same number of
// lines.
std::vector<ShownField> FieldsShown(const ShownItem& item) {
  std::vector<ShownField> fields;
  for (const ShownField& field : item.fields) {
    fields.push_back(field);
    if (!HoldsAddresses(field)) continue;
    // A field marked as an address also has its bare host words turned into sites; a field that
    // only contains "://" gets sites from its addresses alone.
    const std::string sites = SitesOf(field.value, field.address);
    if (!sites.empty()) fields.push_back({"Site", sites, false, field.pinned});
  }
  return fields;
}

// Lines end in "\r\n" for the clipboard; every change is listed, not only those with controls, and
// no summary item is included.
std::string DetailsText(const Question& question) {
  std::string text;
  if (question.place) text += question.place->banner + "\r\n" + question.place->heading + "\r\n";
  for (const ShownItem& item : question.details) {
    text += "\r\n";
    if (!item.title.empty()) text += VisibleText(item.title) + "\r\n";
    for (const ShownField& field : FieldsShown(item)) {
      text += field.name + (field.changed ? " (changed)" : "") + ": " + Shown(field.value) + "\r\n";
    }
    if (!item.yesDoes.empty()) text += item.yesDoes + "\r\n";
  }
  const std::string red = RedLine(question);
  if (!red.empty()) text += "\r\n" + red + "\r\n";
  return text;
}

// dpi_ must already be set; fonts_ keeps each font so the returned handle stays valid while
// controls use it, until the next Layout replaces the list.
HFONT AlertDetails::Font(const char* face, int hundredths, bool bold, bool italic, bool underline) {
  fonts_.push_back(CreateFontFromSpec(FontSpec{face, hundredths, bold, italic, underline}, dpi_));
  return fonts_.back().get();
}

void AlertDetails::Create(HWND window, const Question& question) {
  window_ = window;
  // The question is kept so that a DPI change can lay everything out again without the caller.
  question_ = question;
  Layout(WindowDpi(window));
}

void AlertDetails::Layout(UINT dpi) {
  // A DPI of 0 falls back to 96.
  dpi_ = dpi ? dpi : 96;
  // Everything is made again at the new DPI: a value's lines depend on its width.
  for (HWND child = ::GetWindow(window_, GW_CHILD); child; child = ::GetWindow(window_, GW_CHILD)) {
    ::DestroyWindow(child);
  }
  // The previous fonts are set aside and released only at the end of Layout, after the rebuild.
  std::vector<UniqueFont> oldFonts = std::move(fonts_);
  fonts_.clear();
  // Sizes are in hundredths of a point: 1800 is 18 pt, 825 is 8.25 pt.
  HFONT banner = Font("Arial", 1800, true, false, false);
  HFONT smallFont = Font("Arial", 825, false, false, false);
  HFONT bold = Font("Arial", 900, true, false, false);
  HFONT normal = Font("Arial", 900, false, false, false);
  HFONT underline = Font("Arial", 900, false, false, true);
  HFONT buttons = Font("MS Sans Serif", 825, true, false, false);

  MONITORINFO monitor{};
  monitor.cbSize = sizeof(monitor);
  ::GetMonitorInfoW(::MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor);
  const RECT work = monitor.rcWork;
  // The frame is measured without a scroll bar; only the final pass puts WS_VSCROLL back.
  DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_STYLE)) & ~WS_VSCROLL;
  const DWORD exStyle = static_cast<DWORD>(::GetWindowLongPtrW(window_, GWL_EXSTYLE));
  RECT frame{0, 0, 0, 0};
  ::AdjustWindowRectExForDpi(&frame, style, FALSE, exStyle, dpi_);
  const int frameW = frame.right - frame.left, frameH = frame.bottom - frame.top;
  // The tallest client area that fits the work area with this frame.
  const int maxClientH = (work.bottom - work.top) - frameH;
  const int scrollBarW = ::GetSystemMetricsForDpi(SM_CXVSCROLL, dpi_);

  HINSTANCE instance = ::GetModuleHandleW(nullptr);
  // Long values first get kFieldLinesShown lines each; when the window still does not fit
  // its screen they get three, and past that the window scrolls.
  for (int pass = 0; pass < 3; ++pass) {
    // Passes 0 and 1 are kept only if the content fits; pass 2 is always kept and scrolls.
    const bool scrolls = pass == 2;
    const int linesShown = pass == 0 ? kFieldLinesShown : 3;
    // Each pass removes what the previous one built before measuring again.
    for (HWND c = ::GetWindow(window_, GW_CHILD); c; c = ::GetWindow(window_, GW_CHILD)) {
      ::DestroyWindow(c);
    }
    // Both are rebuilt per pass; changedName_ must line up with this pass's field label IDs.
    placed_.clear();
    changedName_.clear();
    // The designed width, or what fits across the work area; when scrolling, the bar's width comes
    // out of the client so the window's outer width stays the same.
    const int clientW =
        std::min(Px(kClientWidth), static_cast<int>(work.right - work.left) - frameW) -
        (scrolls ? scrollBarW : 0);
    const int margin = Px(kMargin), gap = Px(kGap);
    auto add = [&](HWND control, int x, int y, int w, int h, HFONT font) {
      ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
      placed_.push_back({control, RECT{x, y, x + w, y + h}});
      ::MoveWindow(control, x, y, w, h, FALSE);
    };
    // A wrapped label of our own text, as tall as its text.
    auto label = [&](int id, const std::string& text, int x, int y, int w, HFONT font,
                     DWORD align) {
      // Created one pixel tall, then sized by add once its text has been measured.
      HWND control = ::CreateWindowExW(
          0, L"STATIC", Widen(text).c_str(),
          WS_CHILD | WS_VISIBLE | SS_NOPREFIX | SS_EDITCONTROL | align, x, y, w, 1, window_,
          reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
      const int h = TextHeight(window_, font, text, w);
      add(control, x, y, w, h, font);
      return h;
    };
    // Outside text: a read-only edit, selectable, wrapped, as tall as its lines up to
    // `lines`, scrolled past that.
    auto value = [&](int id, const std::string& text, int x, int y, int w, HFONT font, int lines) {
      const std::wstring wide = Widen(text);
      const int lineH = LineHeight(window_, font);
      DWORD editStyle = WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_READONLY |
                        ES_AUTOVSCROLL | ES_NOHIDESEL;
      // The edit control lays its text out again whenever its text, font or size changes,
      // which for a long value takes long: it is made at its size, then given its font and
      // text once. Its size comes from the text's measured lines; the control's own count
      // corrects it when the two differ.
      const int margins = static_cast<int>(::MulDiv(8, static_cast<int>(dpi_), 96));
      // Measured height over line height, at least one line.
      int count = std::max(1, TextHeight(window_, font, text, w - margins) / std::max(1, lineH));
      HWND control = nullptr;
      // At most two controls are made: one at the measured size and, if the control counts
      // differently, one at its own count.
      for (int attempt = 0; attempt < 2; ++attempt) {
        // Past `lines`, the edit gets its own scroll bar and is kept however its count differs.
        if (count > lines) editStyle |= WS_VSCROLL;
        const int h = lineH * std::min(count, lines);
        control =
            ::CreateWindowExW(0, L"EDIT", L"", editStyle, x, y, w, h, window_,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
        ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        ::SendMessageW(control, EM_SETLIMITTEXT, 0, 0);
        ::SetWindowTextW(control, wide.c_str());
        // EM_GETLINECOUNT reports the lines as the control wrapped them; it can be 0 for empty
        // text, hence the floor of one.
        const int actual =
            std::max(1, static_cast<int>(::SendMessageW(control, EM_GETLINECOUNT, 0, 0)));
        // For example, measured 4 lines but the control reports 5 with a limit of 6: the control
        // is destroyed and remade 5 lines tall.
        if ((editStyle & WS_VSCROLL) || actual == count) break;
        ::DestroyWindow(control);
        count = actual;
      }
      // The control got its font above, so it is only recorded here, not passed through add.
      const int h = lineH * std::min(count, lines);
      placed_.push_back({control, RECT{x, y, x + w, y + h}});
      return h;
    };

    // Header text starts to the right of headerLeft, leaving the left side for the warning
    // triangle that Paint draws at the same spot.
    int y = Px(120);
    const int headerLeft = Px(1440);
    y += label(kAlertLabel1, question_.place ? question_.place->banner : "", headerLeft, y,
               clientW - headerLeft - margin, banner, SS_CENTER);
    y += label(kAlertLabel2, "Quillfence Alert", headerLeft, y, clientW - headerLeft - margin,
               smallFont, SS_CENTER);
    // The rule goes below the taller of the header text and the 64-pixel (at 96 DPI) triangle.
    y = std::max(y, Px(120) + ::MulDiv(64, static_cast<int>(dpi_), 96)) + gap;
    // Paint draws the rule at this unscrolled height.
    ruleY_ = y;
    y += gap;
    const int textW = clientW - 2 * margin;
    if (question_.place) {
      y += label(kAlertMainWarning, question_.place->heading, margin, y, textW, bold, SS_LEFT);
      y += label(kAlertSubtitleMain, Sentence(question_.place->sentence), margin, y, textW, normal,
                 SS_LEFT) +
           gap;
    }
    // The names' column is as wide as its widest name, and no more than a third.
    const std::vector<ShownItem> items = ItemsShown(question_);
    // Measured in bold, the widest a name label can be drawn.
    int nameW = 0;
    for (const ShownItem& item : items) {
      for (const ShownField& field : FieldsShown(item)) {
        WindowDc dc(window_);
        SelectGuard select(dc.get(), bold);
        const std::wstring name = Widen(field.name + (field.changed ? " (changed)" : ""));
        SIZE size{};
        ::GetTextExtentPoint32W(dc.get(), name.c_str(), static_cast<int>(name.size()), &size);
        // One pixel added so the widest name does not wrap.
        nameW = std::max(nameW, static_cast<int>(size.cx) + 1);
      }
    }
    // Longer names wrap inside their label instead of squeezing the values.
    nameW = std::min(nameW, textW / 3);
    const int valueX = margin + nameW + gap, valueW = clientW - valueX - margin;
    // Counted across all items, so every field has its own IDs; names use even offsets from
    // kAlertFieldName, which HandleMessage relies on.
    int fieldIndex = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const ShownItem& item = items[i];
      if (!item.title.empty()) {
        // A title is outside text too, so it is a selectable edit, limited to two lines.
        y += value(kAlertItemTitle + static_cast<int>(i), VisibleText(item.title), margin, y, textW,
                   bold, 2);
      }
      for (const ShownField& field : FieldsShown(item)) {
        const std::string name = field.name + (field.changed ? " (changed)" : "");
        const int nameH = label(kAlertFieldName + 2 * fieldIndex, name, margin, y, nameW,
                                field.changed ? bold : normal, SS_LEFT);
        const bool site = field.name == "Site";
        const int valueH =
            value(kAlertFieldValue + 2 * fieldIndex, Shown(field.value), valueX, y, valueW,
                  site ? bold : normal, field.pinned ? std::min(linesShown, 3) : linesShown);
        changedName_.push_back(field.changed);
        // A row is as tall as the taller of its name and value, plus a small space.
        y += std::max(nameH, valueH) + Px(60);
        ++fieldIndex;
      }
      y += gap;
    }
    // The count left out matches the cap in ItemsShown: with 12 changes and kDetailItemsShown of
    // 10, the label says "... and 2 more changes".
    if (question_.details.size() > kDetailItemsShown) {
      y += label(kAlertMoreItems,
                 "... and " + std::to_string(question_.details.size() - kDetailItemsShown) +
                     " more changes, not shown here: \"Copy details\" copies them all.",
                 margin, y, textW, normal, SS_LEFT) +
           gap;
    }
    const std::string red = RedLine(question_);
    if (!red.empty()) {
      y += label(kAlertSpyware, red, margin, y, textW, bold, SS_CENTER) + gap;
    }
    y += label(kAlertLabel6, "WOULD YOU LIKE TO UNDO THE CHANGE?", margin, y, textW, underline,
               SS_CENTER) +
         Px(60);
    y += label(kAlertLabel7, YesLine(question_), margin, y, textW, normal, SS_CENTER) + gap;
    // The buttons, YES first: the window opens with the focus on it.
    const int buttonW = Px(2175), buttonH = Px(375);
    // Three buttons with two gaps between them, centred in the client width.
    const int rowW = 3 * buttonW + 2 * gap;
    int x = (clientW - rowW) / 2;
    const std::pair<int, const char*> buttonTexts[] = {{kAlertYes, "YES - UNDO CHANGE"},
                                                       {kAlertNo, "NO - KEEP NEW"},
                                                       {kAlertCopy, "Copy details"}};
    for (const auto& [id, text] : buttonTexts) {
      HWND button = CreateDialogButton(window_, id, x, y, buttonW, buttonH, text, buttons);
      SetButtonDpi(button, dpi_);
      ::SetWindowLongPtrW(button, GWL_STYLE,
                          ::GetWindowLongPtrW(button, GWL_STYLE) | WS_TABSTOP | WS_GROUP);
      placed_.push_back({button, RECT{x, y, x + buttonW, y + buttonH}});
      x += buttonW + gap;
    }
    y += buttonH + Px(kMargin);
    // The whole content's unscrolled height; Scroll and the scroll range use it.
    contentHeight_ = y;
    // Kept when it fits, or on the last pass, when the window is capped at the work area's height.
    if (contentHeight_ <= maxClientH || scrolls) {
      const int clientH = std::min(contentHeight_, maxClientH);
      if (scrolls) style |= WS_VSCROLL;
      ::SetWindowLongPtrW(window_, GWL_STYLE, style);
      // The window is centred in the work area, the scroll bar's width added back when it scrolls.
      const int w = clientW + (scrolls ? scrollBarW : 0) + frameW, h = clientH + frameH;
      ::SetWindowPos(window_, nullptr, work.left + (work.right - work.left - w) / 2,
                     work.top + (work.bottom - work.top - h) / 2, w, h,
                     SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
      // The frame the window really has decides the client area (see WindowLayout).
      RECT client;
      ::GetClientRect(window_, &client);
      // If the real client height differs from the wanted one, the window is resized by the
      // difference: wanting 600 and getting 580 makes it 20 pixels taller.
      if (client.bottom != clientH) {
        RECT outer;
        ::GetWindowRect(window_, &outer);
        ::SetWindowPos(window_, nullptr, 0, 0, outer.right - outer.left,
                       outer.bottom - outer.top + clientH - client.bottom,
                       SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      }
      SCROLLINFO info{};
      info.cbSize = sizeof(info);
      // SIF_DISABLENOSCROLL shows the bar disabled rather than hiding it when no scrolling is
      // needed.
      info.fMask = SIF_ALL | SIF_DISABLENOSCROLL;
      // nMax + 1 - nPage is the largest position: content 1200, client 800 gives 0 to 400, the
      // same limit Scroll applies.
      info.nMax = contentHeight_ - 1;
      info.nPage = static_cast<UINT>(clientH);
      if (scrolls) ::SetScrollInfo(window_, SB_VERT, &info, TRUE);
      break;
    }
  }
  // The new controls hold the new fonts now, so the previous ones are released.
  oldFonts.clear();
  // The controls were rebuilt from the top, so the view starts at the top again.
  scroll_ = 0;
  PlaceAll();
  // Focus goes to YES only when this window is the active one, so a relayout does not take focus
  // from another window.
  if (HWND yes = ::GetDlgItem(window_, kAlertYes); yes && ::GetActiveWindow() == window_) {
    ::SetFocus(yes);
  }
}

// Controls are moved but never resized; every rectangle is shifted up by the current scroll
// position.
void AlertDetails::PlaceAll() {
  for (const Placed& each : placed_) {
    // Only moved: a new size would make an edit control lay its text out again.
    ::SetWindowPos(each.control, nullptr, each.rect.left, each.rect.top - scroll_, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  ::InvalidateRect(window_, nullptr, TRUE);
}

// The position is clamped to 0 through content height less client height: content 1200, client
// 800, Scroll(1000) stops at 400.
void AlertDetails::Scroll(int to) {
  RECT client;
  ::GetClientRect(window_, &client);
  to = std::clamp(to, 0, std::max(0, contentHeight_ - static_cast<int>(client.bottom)));
  // An unchanged position skips moving every control.
  if (to == scroll_) return;
  scroll_ = to;
  ::SetScrollPos(window_, SB_VERT, scroll_, TRUE);
  PlaceAll();
}

bool AlertDetails::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  switch (message) {
    case WM_VSCROLL: {
      RECT client;
      ::GetClientRect(window_, &client);
      // A line is 16 pixels at 96 DPI; a page is the client's height.
      const int line = ::MulDiv(16, static_cast<int>(dpi_), 96), page = client.bottom;
      SCROLLINFO info{};
      info.cbSize = sizeof(info);
      // Only the track position is read, for dragging the thumb.
      info.fMask = SIF_TRACKPOS;
      ::GetScrollInfo(window_, SB_VERT, &info);
      switch (LOWORD(wParam)) {
        case SB_LINEUP:
          Scroll(scroll_ - line);
          break;
        case SB_LINEDOWN:
          Scroll(scroll_ + line);
          break;
        case SB_PAGEUP:
          Scroll(scroll_ - page);
          break;
        case SB_PAGEDOWN:
          Scroll(scroll_ + page);
          break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
          Scroll(info.nTrackPos);
          break;
        case SB_TOP:
          Scroll(0);
          break;
        case SB_BOTTOM:
          // The clamp in Scroll turns the content height into the last position.
          Scroll(contentHeight_);
          break;
      }
      result = 0;
      return true;
    }
    case WM_MOUSEWHEEL: {
      // Without a scroll bar the wheel is left to default handling.
      if (!(::GetWindowLongPtrW(window_, GWL_STYLE) & WS_VSCROLL)) return false;
      // One notch (a delta of 120) scrolls 48 pixels at 96 DPI, three 16-pixel lines; rolling away
      // from the user gives a positive delta and scrolls up.
      Scroll(scroll_ - ::MulDiv(GET_WHEEL_DELTA_WPARAM(wParam), 3 * 16 * static_cast<int>(dpi_),
                                WHEEL_DELTA * 96));
      result = 0;
      return true;
    }
    case WM_DPICHANGED:
      // The new DPI is in the low word of wParam; Layout sizes and centres the window itself.
      Layout(LOWORD(wParam));
      result = 0;
      return true;
    case WM_CTLCOLORSTATIC: {
      HDC dc = reinterpret_cast<HDC>(wParam);
      const int id = ::GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
      ::SetBkColor(dc, RGB(0xFF, 0xFF, 0xFF));
      const int field = (id - kAlertFieldName) / 2;
      // Only labels at even offsets from kAlertFieldName are names, and only those within
      // changedName_ are looked up, so other statics stay black.
      const bool changedName = id >= kAlertFieldName && (id - kAlertFieldName) % 2 == 0 &&
                               field < static_cast<int>(changedName_.size()) &&
                               changedName_[static_cast<std::size_t>(field)];
      // The red line's label is red too.
      if (changedName || id == kAlertSpyware) ::SetTextColor(dc, kMarkRed);
      result = reinterpret_cast<LRESULT>(::GetStockObject(WHITE_BRUSH));
      return true;
    }
  }
  (void)lParam;
  return false;
}

void AlertDetails::Paint(HDC dc) const {
  // Drawn shapes move with the controls, which PlaceAll shifts by scroll_.
  const int offset = -scroll_;
  // The triangle fills the space Layout reserved left of headerLeft.
  DrawWarningTriangle(dc, Px(120), Px(120) + offset, ::MulDiv(64, static_cast<int>(dpi_), 96),
                      kWarningRed);
  // A one-pixel pen at 96 DPI, thicker at higher DPI.
  UniquePen pen(::CreatePen(PS_SOLID, ::MulDiv(1, static_cast<int>(dpi_), 96), RGB(0, 0, 0)));
  SelectGuard selectPen(dc, pen.get());
  RECT client;
  ::GetClientRect(window_, &client);
  ::MoveToEx(dc, Px(120), ruleY_ + offset, nullptr);
  ::LineTo(dc, client.right - Px(120), ruleY_ + offset);
}

void AlertDetails::CopyToClipboard() const {
  const std::wstring text = Widen(DetailsText(question_));
  // If another window holds the clipboard, nothing is copied and no error is shown.
  if (!::OpenClipboard(window_)) return;
  ::EmptyClipboard();
  // Room for the text and its terminating null.
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  if (HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes)) {
    if (void* locked = ::GlobalLock(memory)) {
      std::copy_n(text.c_str(), text.size() + 1, static_cast<wchar_t*>(locked));
      ::GlobalUnlock(memory);
      // After a successful SetClipboardData the clipboard owns the memory; only on failure is it
      // freed here.
      if (!::SetClipboardData(CF_UNICODETEXT, memory)) ::GlobalFree(memory);
    } else {
      ::GlobalFree(memory);
    }
  }
  ::CloseClipboard();
}

}  // namespace quillfence
