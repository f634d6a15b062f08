// What a screen reader reads of an alert, through oleacc: every text and button, in the
// order the eye reads them.
#include <gtest/gtest.h>
#include <oleacc.h>

#include <algorithm>
#include <string>
#include <vector>

#include "places/watched_places.h"
#include "engine/names.h"
#include "support/accessibility.h"
#include "support/ui_driver.h"
#include "ui/alert_window.h"

namespace quillfence::test {
namespace {

struct Item {
  RECT rect;
  std::string text;
};

// A reader walks the window's children in their order; the eye goes by rows, top to
// bottom, and left to right within a row.
TEST(Accessibility, AlertReadsInVisualOrder) {
  ComApartment com;
  for (AlertKind kind : {AlertKind::kPage, AlertKind::kBho}) {
    SCOPED_TRACE(kind == AlertKind::kPage ? "alert" : "bhoalert");
    AlertWindow alert(kind);
    if (kind == AlertKind::kPage) {
      const WatchedPage& page = PageInfo(Page::kStart);
      alert.SetLabel(kAlertMainWarning, page.heading);
      alert.SetLabel(kAlertSubtitleMain, page.sentence);
      alert.SetLabel(kAlertOldValue, "http://old.example/");
      alert.SetLabel(kAlertNewValue, "http://new.example/");
    } else {
      alert.SetLabel(kAlertNewBho, "{0000-1111}");
      alert.SetLabel(kAlertProgId, "Bad.Helper");
      alert.SetLabel(kAlertLocation, "C:\\bad.dll");
    }
    alert.ShowSpyware(std::string(kSpywareLinePrefix) + "Sample.");

    std::vector<std::string> heard;
    std::vector<Item> seen;
    for (HWND c = ::GetWindow(alert.hwnd(), GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
      if (!(::GetWindowLongPtrA(c, GWL_STYLE) & WS_VISIBLE)) continue;
      AccessibleRead read = ReadAccessible(c);
      EXPECT_TRUE(read.found) << WindowText(c);
      heard.push_back(read.name);
      Item item{{}, WindowText(c)};
      ::GetWindowRect(c, &item.rect);
      seen.push_back(item);
    }
    std::stable_sort(seen.begin(), seen.end(), [](const Item& a, const Item& b) {
      return a.rect.top != b.rect.top ? a.rect.top < b.rect.top : a.rect.left < b.rect.left;
    });
    std::vector<std::string> expected;
    for (const Item& item : seen) expected.push_back(item.text);
    EXPECT_EQ(heard, expected);
    ASSERT_GE(heard.size(), 3u);
    EXPECT_EQ(heard.front(), "IE SETTINGS CHANGED!");
    EXPECT_EQ(heard.back(), kind == AlertKind::kPage ? "NO - KEEP NEW" : "NO - KEEP BHO");

    // The two answers are push buttons.
    for (int id : {kAlertYes, kAlertNo}) {
      EXPECT_EQ(ReadAccessible(::GetDlgItem(alert.hwnd(), id)).role, ROLE_SYSTEM_PUSHBUTTON);
    }
  }
}

}  // namespace
}  // namespace quillfence::test
