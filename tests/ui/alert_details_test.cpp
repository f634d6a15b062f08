// The details alert: every kind of place shows its change field by field, hostile values
// stay text, nothing shown is cut, and the ID, origin and takeover always show.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "places/watched_places.h"
#include "support/ui_driver.h"
#include "ui/alert_details.h"
#include "ui/alert_window.h"
#include "ui/layout.h"
#include "ui/main_window.h"
#include "ui/site_names.h"
#include "win/text.h"

namespace quillfence::test {
namespace {

// The row of the program's table whose heading holds the words.
const WatchedPlace& RowWithHeading(const std::string& words) {
  // Returns the first row in table order whose heading contains the words anywhere, so a phrase
  // shared by two headings picks the earlier row.
  for (const WatchedPlace& place : WatchedPlaces()) {
    if (place.heading.find(words) != std::string::npos) return place;
  }
  // With no match the test is marked failed but goes on with the table's first row, so the caller
  // still gets a row to work with.
  ADD_FAILURE() << "no row with heading " << words;
  return WatchedPlaces().front();
}

// The prefix is 58 characters, so kLongUrl appends 242 'q's to reach exactly 300. Its host reduces
// to the site search-results-secure.example, which AnAddressShowsItsSite expects.
const std::string kLookAlike = "https://www.google.com.search-results-secure.example/?src=";
// A 300-character address whose host starts like a known one.
const std::string kLongUrl = kLookAlike + std::string(300 - kLookAlike.size(), 'q');
// A name that pretends to be the whole line, then hides the rest under 40 line breaks and
// turns what follows right to left.
const std::string kSpoofName =
    "Google Docs Offline 1.0, from web store (ID ghbmnnjooekpmoecnnnilnnbdlolhkhi, profile "
    "Default)" +
    std::string(40, '\n') + "\xE2\x80\xAE" + "exe.txt" + std::string(1, '\0') + "\r\t";
// 10,000 characters of arguments, the hijack at the end.
std::string LongArguments() {
  // Repeats the 15-character "--no-first-run " until the string has at least 9,700 characters.
  // That takes 647 repeats, giving 9,705.
  std::string arguments;
  while (arguments.size() < 10000 - kLongUrl.size()) arguments += "--no-first-run ";
  // The substr trims 9,705 down to 9,700, so the address appended after it makes exactly 10,000
  // characters.
  return arguments.substr(0, 10000 - kLongUrl.size()) + kLongUrl;
}

// One alert scenario: a label for traces, the row the alert is about, and the items given to the
// alert as its details. Each item is a title, its fields, and the sentence of what YES does.
struct Case {
  const char* kind;
  const WatchedPlace* place;
  std::vector<ShownItem> items;
  std::vector<std::string> pinned;  // the names of the fields that must always show
};

// The cases are built afresh on each call. Other tests take them by position (0 is the shortcut, 1
// the extension), so their order matters.
std::vector<Case> Cases() {
  const std::string arguments = LongArguments();
  return {
      /* 0 */ {
          "shortcut",
          &RowWithHeading("browser shortcut"),
          {{"Shortcut",
            {{"File", "C:\\Users\\u\\Desktop\\\xE2\x80\xAEknil.lnk", false, true},
             {"Target", "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe", false, true},
             {"Arguments", arguments, true, true, true},
             {"Arguments before", "(none)", false, false, true},
             {"Start folder", std::string(400, 'd') + "\n\n\n"}},
            "YES puts the shortcut's target and arguments back to what they were."}},
          {"File", "Target", "Arguments"}},
      /* 1 */
      {"extension",
       &RowWithHeading("The extensions of Chrome have changed!"),
       {{"Chrome, profile " + kSpoofName,
         {{"Name", kSpoofName, true},
          {"ID", "abcdefghijklmnopabcdefghijklmnop", false, true},
          {"Version", "2.5.1"},
          {"Origin", "side-loaded", false, true},
          {"Takes over",
           "search engine www.google.com.search-results-secure.example, home page " + kLongUrl,
           true, true, true},
          {"State", "enabled"}},
         "YES asks Chrome to offer a reset at its next start."}},
       {"ID", "Origin", "Takes over"}},
      /* 2 */
      {"setting",
       &RowWithHeading("home page has been set by a policy"),
       {{"",
         {{"Setting", "home page", false, true},
          {"Old value", "<none>"},
          {"New value", kLongUrl, true, false, true}},
         "YES removes the new value."}},
       {"Setting"}},
      /* 3 */
      {"proxy",
       &RowWithHeading("proxy settings"),
       {{"",
         {{"Name", "ProxyServer", false, true},
          {"Old value", "<none>"},
          {"New value", "ProxyServer: http=" + kLongUrl.substr(8) + ":8080", true}},
         "YES puts the old value back."}},
       {"Name"}},
      /* 4 */
      {"certificate",
       &RowWithHeading("root certificate"),
       {{"Your trusted root certificates",
         {{"Subject", kSpoofName, true},
          {"Issuer", "CN=" + std::string(2000, 'I')},
          {"Thumbprint", "0123456789ABCDEF0123456789ABCDEF01234567", false, true},
          {"Valid", "2026-01-01 to 2036-01-01"}},
         "YES deletes the certificate from your root certificates."}},
       {"Thumbprint"}},
      /* 5 */
      {"hosts",
       &RowWithHeading("hosts file"),
       {{"",
         {{"Name", "www.google.com", false, true},
          {"Old value", "<none>"},
          {"New value", "203.0.113.7" + std::string(30, '\n') + "\xE2\x80\xAE", true}},
         "YES removes the new value."}},
       {"Name"}},
  };
}

struct Shown {
  HWND control;
  std::string name;
};

// Checks every visible child of the alert. Each must lie within the client width, and also within
// the client height unless the alert scrolls vertically. An Edit must fit its wrapped lines or
// scroll them itself, and a Static must fit its text measured in its own font. The line argument
// names the caller in failure traces.
void ExpectNothingCut(HWND alert, int line) {
  SCOPED_TRACE("from line " + std::to_string(line));
  RECT client;
  ::GetClientRect(alert, &client);
  // A vertically scrolling alert may place children above or below its visible area, so in that
  // case only the horizontal bounds are checked.
  const bool scrolls = ::GetWindowLongPtrW(alert, GWL_STYLE) & WS_VSCROLL;
  for (HWND child = ::GetWindow(alert, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (!::IsWindowVisible(child)) continue;
    const int id = ::GetDlgCtrlID(child);
    SCOPED_TRACE("control " + std::to_string(id));
    RECT r;
    ::GetWindowRect(child, &r);
    ::MapWindowPoints(nullptr, alert, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_GE(r.left, 0);
    EXPECT_LE(r.right, client.right);
    if (!scrolls) {
      EXPECT_GE(r.top, 0);
      EXPECT_LE(r.bottom, client.bottom);
    }
    // The 16-character buffer holds the names Edit and Static compared below. A longer class name
    // is cut off and matches neither, so such a control gets only the bounds checks.
    wchar_t className[16] = {};
    ::GetClassNameW(child, className, 16);
    // The control's own font is selected into a DC for the control, so the text metrics and
    // DrawText measure with the font the control draws in.
    HFONT font = reinterpret_cast<HFONT>(::SendMessageW(child, WM_GETFONT, 0, 0));
    WindowDc dc(child);
    SelectGuard select(dc.get(), font);
    RECT inside;
    ::GetClientRect(child, &inside);
    if (std::wstring(className) == L"Edit") {
      // A value wraps; past its lines it scrolls in its own control.
      TEXTMETRICW metrics{};
      ::GetTextMetricsW(dc.get(), &metrics);
      const int lines = static_cast<int>(::SendMessageW(child, EM_GETLINECOUNT, 0, 0));
      // Without its own vertical scroll bar, an Edit must fit every wrapped line. For example, 5
      // lines at a tmHeight of 16 need a client height of at least 80.
      if (!(::GetWindowLongPtrW(child, GWL_STYLE) & WS_VSCROLL)) {
        EXPECT_LE(lines * metrics.tmHeight, inside.bottom) << lines << " lines";
      }
      // Without horizontal autoscroll, a long value wraps instead of running past the right edge.
      EXPECT_FALSE(::GetWindowLongPtrW(child, GWL_STYLE) & ES_AUTOHSCROLL);
    } else if (std::wstring(className) == L"Static") {
      const std::wstring text = Widen(GetText(child));
      // DT_CALCRECT with a fixed width and zero height makes DrawText grow extent.bottom to the
      // height of the wrapped text. A single word wider than the control widens extent.right
      // instead, and the first check below catches it.
      RECT extent{0, 0, inside.right, 0};
      ::DrawTextW(dc.get(), text.c_str(), static_cast<int>(text.size()), &extent,
                  DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX | DT_EXPANDTABS);
      EXPECT_LE(extent.right, inside.right) << Narrow(text);
      EXPECT_LE(extent.bottom, inside.bottom) << Narrow(text);
    }
  }
}

// The control that shows the field's value, by its name beside it.
HWND FieldControl(HWND alert, const std::string& name) {
  // Labels and their values take alternating IDs from kAlertFieldName: the label at id, its value
  // at id+1, the next label at id+2. The walk stops at the first ID with no control and returns
  // null.
  for (int id = kAlertFieldName;; id += 2) {
    HWND label = ::GetDlgItem(alert, id);
    if (!label) return nullptr;
    const std::string text = GetText(label);
    // A changed field's label carries " (changed)", so both forms match the bare name.
    if (text == name || text == name + " (changed)") return ::GetDlgItem(alert, id + 1);
  }
}

// Each case is checked at 96 and at 144 DPI. WM_DPICHANGED is sent with a small 100 by 100
// suggested rectangle, then the fields, the cut checks, the pinned fields and the work area are
// verified at that DPI.
TEST(AlertDetails, EveryKindShowsEveryFieldWholeAndUncutAtEveryDpi) {
  for (const Case& each : Cases()) {
    SCOPED_TRACE(each.kind);
    Question question;
    question.place = each.place;
    question.oldValue = kNone;
    question.details = each.items;
    AlertWindow alert(question);
    ASSERT_NE(alert.hwnd(), nullptr);
    ::ShowWindow(alert.hwnd(), SW_SHOWNOACTIVATE);
    for (UINT dpi : {96u, 144u}) {
      SCOPED_TRACE("dpi " + std::to_string(dpi));
      RECT suggested{0, 0, 100, 100};
      ::SendMessageW(alert.hwnd(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                     reinterpret_cast<LPARAM>(&suggested));
      EXPECT_EQ(GetText(alert.Control(kAlertLabel1)), each.place->banner);
      // Each field's control holds the whole value, made visible: no line break, no
      // control character, no direction override reaches the window.
      std::vector<ShownField> fields;
      // The expected names and values come from FieldsShown rather than from the items as written.
      // The alert can show fields the cases never list, such as the Site line found by the next
      // test.
      for (const ShownItem& item : each.items) {
        for (const ShownField& field : FieldsShown(item)) fields.push_back(field);
      }
      for (std::size_t i = 0; i < fields.size(); ++i) {
        SCOPED_TRACE("field " + std::to_string(i) + " " + fields[i].name);
        // The i-th shown field has its value at kAlertFieldValue plus 2i and its label at
        // kAlertFieldName plus 2i, the same alternating layout FieldControl walks.
        HWND value = alert.Control(kAlertFieldValue + 2 * static_cast<int>(i));
        ASSERT_NE(value, nullptr);
        const std::string text = GetText(value);
        // An empty value is shown as "(empty)"; any other value is shown as VisibleText makes it.
        EXPECT_EQ(text, fields[i].value.empty() ? "(empty)" : VisibleText(fields[i].value));
        for (wchar_t c : Widen(text)) {
          // No code unit below 0x20, and neither 0x202E nor 0x2028, may remain in the shown text.
          EXPECT_FALSE(c < 0x20 || c == 0x202E || c == 0x2028) << static_cast<int>(c);
        }
        EXPECT_EQ(GetText(alert.Control(kAlertFieldName + 2 * static_cast<int>(i))),
                  fields[i].name + (fields[i].changed ? " (changed)" : ""));
      }
      // __LINE__ passes this call site into the trace of ExpectNothingCut.
      ExpectNothingCut(alert.hwnd(), __LINE__);
      // The fields that must always show are inside the window as it opens.
      RECT client;
      ::GetClientRect(alert.hwnd(), &client);
      // A pinned field must be visible and vertically inside the client area as the window opens,
      // even in an alert that scrolls and holds other fields below.
      for (const std::string& name : each.pinned) {
        SCOPED_TRACE(name);
        HWND control = FieldControl(alert.hwnd(), name);
        ASSERT_NE(control, nullptr);
        EXPECT_TRUE(::IsWindowVisible(control));
        RECT r;
        ::GetWindowRect(control, &r);
        ::MapWindowPoints(nullptr, alert.hwnd(), reinterpret_cast<POINT*>(&r), 2);
        EXPECT_GE(r.top, 0);
        EXPECT_LE(r.bottom, client.bottom);
      }
      // The window stays on its screen's work area.
      RECT window, work;
      ::GetWindowRect(alert.hwnd(), &window);
      ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
      // SPI_GETWORKAREA gives the primary monitor's work area. The window's top and bottom must
      // lie inside it, and the window may be no wider than it.
      EXPECT_GE(window.top, work.top);
      EXPECT_LE(window.bottom, work.bottom);
      EXPECT_LE(window.right - window.left, work.right - work.left);
      EXPECT_FALSE(GetText(alert.Control(kAlertLabel7)).empty()) << "no line of what YES does";
    }
  }
}

// A look-alike address shows its real site on a line of its own.
TEST(AlertDetails, AnAddressShowsItsSite) {
  const Case shortcut = Cases()[0];
  Question question;
  question.place = shortcut.place;
  question.details = shortcut.items;
  AlertWindow alert(question);
  EXPECT_EQ(GetText(FieldControl(alert.hwnd(), "Site")), "search-results-secure.example");
  // A takeover names the search engine by its bare host.
  Question takeover = question;
  // A bare host after "search engine", with no scheme, still yields a site. Here three labels are
  // kept, because co.uk is a public suffix.
  takeover.details = {
      {"",
       {{"Takes over", "search engine www.google.com.evil-search.co.uk", true, true, true}},
       ""}};
  AlertWindow second(takeover);
  EXPECT_EQ(GetText(FieldControl(second.hwnd(), "Site")), "evil-search.co.uk");
}

// "Copy details" puts every field of every change on the clipboard, made visible.
TEST(AlertDetails, CopyDetailsCopiesTheWholeValues) {
  // Case 1 is the extension: its name hides line breaks and control characters, and its Takes over
  // field ends in the 300-character kLongUrl.
  const Case extension = Cases()[1];
  Question question;
  question.place = extension.place;
  question.details = extension.items;
  AlertWindow alert(question);
  ::ShowWindow(alert.hwnd(), SW_SHOW);
  ClickControl(alert.Control(kAlertCopy));
  // The clipboard is opened as the alert's window and read as CF_UNICODETEXT. It is unlocked and
  // closed before the content checks run.
  ASSERT_TRUE(::OpenClipboard(alert.hwnd()));
  HANDLE data = ::GetClipboardData(CF_UNICODETEXT);
  ASSERT_NE(data, nullptr);
  const std::string copied = Narrow(static_cast<const wchar_t*>(::GlobalLock(data)));
  ::GlobalUnlock(data);
  ::CloseClipboard();
  // The copy must equal DetailsText(question) exactly. The spot checks below confirm that whole
  // values reached it, with kLongUrl in full.
  EXPECT_EQ(copied, DetailsText(question));
  EXPECT_NE(copied.find("ID: abcdefghijklmnopabcdefghijklmnop"), std::string::npos) << copied;
  // The name appears in its VisibleText form, made visible in the copy just as it is on screen.
  EXPECT_NE(copied.find(VisibleText(kSpoofName)), std::string::npos);
  EXPECT_NE(copied.find(kLongUrl), std::string::npos);
}

// A question about many changes shows how many, then each of the first few with its own
// name and fields.
TEST(AlertDetails, ManyChangesShowEachItemWithItsOwnFields) {
  // Seven certificates are asked about, but only kDetailItemsShown of them get their own fields.
  // The new value text is what the Added field must show.
  Question question;
  question.place = &RowWithHeading("root certificate");
  question.oldValue = kNone;
  question.newValue = "7 added (first 5 shown): ...";
  for (int i = 0; i < 7; ++i) {
    question.details.push_back(
        {"", {{"Thumbprint", "THUMB" + std::to_string(i), false, true}}, "YES deletes it."});
  }
  AlertWindow alert(question);
  EXPECT_EQ(FieldText(alert.hwnd(), "Added"), question.newValue);
  int thumbprints = 0;
  // Walks the alternating label and value IDs until a label is missing, and checks that the
  // thumbprints appear in order: THUMB0, THUMB1 and so on.
  for (int id = kAlertFieldName; ::GetDlgItem(alert.hwnd(), id); id += 2) {
    if (GetText(::GetDlgItem(alert.hwnd(), id)) == "Thumbprint") {
      EXPECT_EQ(GetText(::GetDlgItem(alert.hwnd(), id + 1)), "THUMB" + std::to_string(thumbprints));
      ++thumbprints;
    }
  }
  EXPECT_EQ(thumbprints, static_cast<int>(kDetailItemsShown));
  // The items beyond those shown are only counted; with seven given, the line must contain "2
  // more".
  EXPECT_NE(GetText(alert.Control(kAlertMoreItems)).find("2 more"), std::string::npos);
  // Every item carries the same YES sentence, and that sentence is the one shown in kAlertLabel7.
  EXPECT_EQ(GetText(alert.Control(kAlertLabel7)), "YES deletes it.");
}

// The site keeps one label beyond the longest matching public suffix, lowercased and without a
// trailing dot, as in case 1. A bare suffix, an IPv4 address or a single-label host gives an empty
// string. A wildcard rule counts one more label, and its exception one fewer.
TEST(SiteNames, RegistrableDomainByThePublicSuffixList) {
  struct {
    const char* host;
    const char* site;
  } cases[] = {
      /* 0 */ {"www.google.com.search-results-secure.example", "search-results-secure.example"},
      /* 1 */ {"WWW.Example.CO.UK.", "example.co.uk"},
      /* 2 */ {"example.com", "example.com"},
      /* 3 */ {"com", ""},
      /* 4 */ {"203.0.113.7", ""},
      /* 5 */ {"localhost", ""},
      /* 6 */ {"a.b.c.kawasaki.jp", "b.c.kawasaki.jp"},      // a wildcard rule, *.kawasaki.jp
      /* 7 */ {"www.city.kawasaki.jp", "city.kawasaki.jp"},  // its exception
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(RegistrableDomain(cases[i].host), cases[i].site) << "case " << i;
  }
  // Only three hosts come out: Find.Example with its case kept and its user info and port dropped,
  // b.example once, and [::1] with its brackets.
  EXPECT_EQ(HostsIn("a https://user:pw@Find.Example:8080/x?q=http://b.example b.example "
                    "http://[::1]:80/"),
            (std::vector<std::string>{"Find.Example", "b.example", "[::1]"}));
  // PublicSuffixListDate must be ten characters long, and the About text must name it right after
  // "public suffix list of ".
  EXPECT_EQ(std::string(PublicSuffixListDate()).size(), 10u);
  EXPECT_NE(AboutText().find(std::string("public suffix list of ") + PublicSuffixListDate()),
            std::string::npos)
      << AboutText();
}

}  // namespace
}  // namespace quillfence::test
