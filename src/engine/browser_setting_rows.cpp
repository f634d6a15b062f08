// The browsers' own settings inside their profiles: the rows this kind of place adds to the table.
#include "engine/browser_setting_rows.h"

#include "engine/chromium_settings.h"
#include "engine/firefox_search.h"
#include "engine/firefox_settings.h"

namespace quillfence {

void AddBrowserSettingRows(std::vector<WatchedPlace>& table, const ProfileRoots& roots) {
  for (const ProfileBrowser& browser : ProfileBrowsers()) {
    if (browser.family == BrowserFamily::kChromium) {
      table.push_back(ChromiumSettingsRow(browser, roots));
    } else {
      table.push_back(FirefoxPrefsRow(browser, roots));
      table.push_back(FirefoxSearchRow(browser, roots));
    }
  }
}

void AddBrowserSettingRows(std::vector<WatchedPlace>& table) {
  AddBrowserSettingRows(table, ProfileRoots::FromEnvironment());
}

}  // namespace quillfence
