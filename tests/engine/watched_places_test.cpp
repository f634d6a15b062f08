// The table of watched places: the policy places each browser reads, in both hives, and
// the IE rows with their texts as the users know them.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/names.h"
#include "engine/record_names.h"
#include "places/watched_places.h"
#include "support/place_rows.h"

namespace quillfence::test {
namespace {

// Searches the whole table in order and returns the first row whose hive, key and value name all
// match, or nullptr when none does. An empty value name selects the list and subkey rows, whose
// cases below give "" as their value. The pointer points into the table returned by
// WatchedPlaces(), and every caller asserts it is not null before using it.
const WatchedPlace* Find(RegistryRoot hive, const std::string& key, const std::string& value) {
  for (const WatchedPlace& place : WatchedPlaces()) {
    if (RootOf(place) == hive && KeyOf(place) == key && ValueOf(place) == value) return &place;
  }
  return nullptr;
}

// The places the browsers read their hijackable policies from.
TEST(WatchedPlaces, EveryBrowserPolicyInBothHives) {
  // Keys are written without a hive: each case is looked up once under HKLM and once under HKCU.
  const std::string edge = "SOFTWARE\\Policies\\Microsoft\\Edge";
  const std::string chrome = "SOFTWARE\\Policies\\Google\\Chrome";
  const std::string firefox = "SOFTWARE\\Policies\\Mozilla\\Firefox";
  // Each case is one place that must exist in both hives, with the kind it is read as and the
  // browser word its sentence must contain.
  struct Case {
    std::string key;
    std::string value;
    PlaceKind kind;
    std::string browser;
  } cases[] = {
      /* 0 */ {edge, "HomepageLocation", PlaceKind::kText, "Edge"},
      /* 1 */ {edge, "HomepageIsNewTabPage", PlaceKind::kNumber, "Edge"},
      /* 2 */ {edge, "RestoreOnStartup", PlaceKind::kNumber, "Edge"},
      /* 3 */ {edge + "\\RestoreOnStartupURLs", "", PlaceKind::kList, "Edge"},
      /* 4 */ {edge, "NewTabPageLocation", PlaceKind::kText, "Edge"},
      /* 5 */ {edge, "DefaultSearchProviderEnabled", PlaceKind::kNumber, "Edge"},
      /* 6 */ {edge, "DefaultSearchProviderName", PlaceKind::kText, "Edge"},
      /* 7 */ {edge, "DefaultSearchProviderSearchURL", PlaceKind::kText, "Edge"},
      /* 8 */ {edge + "\\ExtensionInstallForcelist", "", PlaceKind::kExtensionList, "Edge"},
      /* 9 */ {edge, "ExtensionSettings", PlaceKind::kExtensionSettings, "Edge"},
      /* 10 */ {chrome, "HomepageLocation", PlaceKind::kText, "Chrome"},
      /* 11 */ {chrome, "HomepageIsNewTabPage", PlaceKind::kNumber, "Chrome"},
      /* 12 */ {chrome, "RestoreOnStartup", PlaceKind::kNumber, "Chrome"},
      /* 13 */ {chrome + "\\RestoreOnStartupURLs", "", PlaceKind::kList, "Chrome"},
      /* 14 */ {chrome, "NewTabPageLocation", PlaceKind::kText, "Chrome"},
      /* 15 */ {chrome, "DefaultSearchProviderEnabled", PlaceKind::kNumber, "Chrome"},
      /* 16 */ {chrome, "DefaultSearchProviderName", PlaceKind::kText, "Chrome"},
      /* 17 */ {chrome, "DefaultSearchProviderSearchURL", PlaceKind::kText, "Chrome"},
      /* 18 */ {chrome + "\\ExtensionInstallForcelist", "", PlaceKind::kExtensionList, "Chrome"},
      /* 19 */ {chrome, "ExtensionSettings", PlaceKind::kExtensionSettings, "Chrome"},
      /* 20 */ {firefox + "\\Homepage", "URL", PlaceKind::kText, "Firefox"},
      /* 21 */ {firefox + "\\Homepage", "StartPage", PlaceKind::kText, "Firefox"},
      /* 22 */ {firefox + "\\Homepage\\Additional", "", PlaceKind::kList, "Firefox"},
      /* 23 */ {firefox, "NewTabPage", PlaceKind::kNumber, "Firefox"},
      /* 24 */ {firefox + "\\SearchEngines", "Default", PlaceKind::kText, "Firefox"},
      /* 25 */ {firefox, "ExtensionSettings", PlaceKind::kExtensionSettings, "Firefox"},
      /* 26 */ {firefox + "\\Extensions\\Install", "", PlaceKind::kExtensionList, "Firefox"},
  };
  // Counting the policy rows closes the table. There are 27 distinct cases, each found in two
  // hives, which gives 54 distinct policy rows. Equality with this count means no policy row
  // exists that the cases do not name.
  std::size_t policyRows = 0;
  for (const WatchedPlace& place : WatchedPlaces()) {
    if (place.group == PlaceGroup::kBrowserPolicy) ++policyRows;
  }
  EXPECT_EQ(policyRows, 2 * std::size(cases)) << "a policy row the cases do not name";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    // A place found only under one hive fails here, because both hives are searched for every
    // case.
    for (RegistryRoot hive : {RegistryRoot::kLocalMachine, RegistryRoot::kCurrentUser}) {
      const WatchedPlace* place = Find(hive, cases[i].key, cases[i].value);
      ASSERT_NE(place, nullptr) << "hive " << static_cast<int>(hive);
      EXPECT_EQ(KindOf(*place), cases[i].kind);
      // The trailing blank in "Your Edge " means the browser name must appear as a whole word
      // followed by more text, not just as a prefix somewhere in the sentence.
      EXPECT_NE(place->sentence.find("Your " + cases[i].browser + " "), std::string::npos)
          << place->sentence;
      EXPECT_EQ(place->group, PlaceGroup::kBrowserPolicy);
      // Policy rows read the default registry view, while the BHO rows checked further down each
      // carry an explicit view.
      EXPECT_EQ(RegistryOf(*place).key().view, RegistryView::kDefault);
    }
  }
}

// Checks the full alert texts of one value row and one list row under HKCU and HKLM, then the
// opening of every row's log lines.
TEST(WatchedPlaces, PolicyTextsInTheAlertStyle) {
  const WatchedPlace* user =
      Find(RegistryRoot::kCurrentUser, "SOFTWARE\\Policies\\Microsoft\\Edge", "HomepageLocation");
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->heading, "WARNING! Your Edge home page has been set by a policy!");
  EXPECT_EQ(user->sentence, "Your Edge current user home page policy has been changed from");
  EXPECT_EQ(user->logRestore,
            " - New Edge current user home page policy detected - action: restore");
  EXPECT_EQ(user->logRemove, " - New Edge current user home page policy detected - action: remove");
  EXPECT_EQ(user->logKeep, " - New Edge current user home page policy detected - action: keep");
  EXPECT_EQ(user->logSpywareKeep,
            " - New Edge current user home page policy detected (spyware) - action: keep");
  EXPECT_EQ(user->successRestore, "Old Edge home page policy restored (");
  EXPECT_EQ(user->successRemove, "Edge home page policy removed (");

  const WatchedPlace* machine =
      Find(RegistryRoot::kLocalMachine,
           "SOFTWARE\\Policies\\Google\\Chrome\\ExtensionInstallForcelist", "");
  ASSERT_NE(machine, nullptr);
  EXPECT_EQ(machine->heading, "WARNING! An extension has been forced into Chrome by a policy!");
  EXPECT_EQ(machine->sentence,
            "Your Chrome machine forced extensions policy has been changed from");

  // A list row with an empty value name, read from the user hive.
  const WatchedPlace* pages = Find(
      RegistryRoot::kCurrentUser, "SOFTWARE\\Policies\\Mozilla\\Firefox\\Homepage\\Additional", "");
  ASSERT_NE(pages, nullptr);
  EXPECT_EQ(pages->heading, "WARNING! Your Firefox start-up pages have been set by a policy!");

  // Every log line begins with the blank that follows the time of day.
  for (const WatchedPlace& place : WatchedPlaces()) {
    // All six log texts of every row are checked, the IE and BHO rows included, not only the
    // policy rows.
    for (const std::string* line :
         {&place.logRestore, &place.logRemove, &place.logKeep, &place.logSpywareRestore,
          &place.logSpywareRemove, &place.logSpywareKeep}) {
      EXPECT_TRUE(line->starts_with(" - New ")) << *line;
    }
  }
}

// The three IE rows sit at fixed table positions 0, 1 and 2, all under the user hive's IE main
// key, and each keeps its own spelling, such as "homepage" against "Default page".
TEST(WatchedPlaces, InternetExplorerRowsKeepTheirTexts) {
  const auto& table = WatchedPlaces();
  struct Case {
    std::size_t row;
    const char* value;
    const char* heading;
    const char* success;
    const char* logRestore;
    const char* logSpywareKeep;
  } cases[] = {
      /* 0 */ {0, "Search Page", "WARNING! Your IE search page has been changed!",
               "Old IE Search Page restored (", " - New IE Search page detected - action: restore",
               " - New IE Search page detected (spyware) - action: keep"},
      /* 1 */
      {1, "Default_Page_URL", "WARNING! Your IE default page has been changed!",
       "Old IE Default Page restored (", " - New IE Default page detected - action: restore",
       " - New IE Default page detected (spyware) - action: keep"},
      /* 2 */
      {2, "Start Page", "WARNING! Your IE homepage has been changed!", "Old IE Homepage restored (",
       " - New IE homepage detected - action: restore",
       " - New IE homepage detected (spyware) - action: keep"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i);
    const WatchedPlace& place = table[cases[i].row];
    EXPECT_EQ(RootOf(place), RegistryRoot::kCurrentUser);
    EXPECT_EQ(KeyOf(place), kIeMainKey);
    EXPECT_EQ(ValueOf(place), cases[i].value);
    EXPECT_EQ(place.heading, cases[i].heading);
    EXPECT_EQ(place.successRestore, cases[i].success);
    EXPECT_EQ(place.logRestore, cases[i].logRestore);
    EXPECT_EQ(place.logSpywareKeep, cases[i].logSpywareKeep);
    EXPECT_EQ(place.group, PlaceGroup::kInternetExplorer);
  }
  // The BHO key of each view, the 64-bit view first, after the policies (the groups that
  // hold more than one browser's places follow them).
  const std::size_t firstBho =
      static_cast<std::size_t>(&BhoRow(RegistryView::k64Bit) - table.data());
  // firstBho is the index of the 64-bit BHO row. Each view's row must be at firstBho +
  // ViewIndex(view), so the BHO rows are consecutive and ordered by their view index, and
  // BhoRow(view) must point at that very row.
  for (RegistryView view : kBhoViews) {
    const WatchedPlace& bho = table[firstBho + ViewIndex(view)];
    // The row just before the first BHO row must be a policy row, which places the BHO rows
    // directly after the browser policy rows. The check does not depend on the view, so it repeats
    // on each pass.
    EXPECT_EQ(table[firstBho - 1].group, PlaceGroup::kBrowserPolicy);
    // The view's name in brackets, with a leading blank, is appended to the BHO log texts so that
    // alerts from different views differ.
    const std::string named = std::string(" (") + ViewName(view) + ")";
    EXPECT_EQ(&bho, &BhoRow(view));
    EXPECT_EQ(KindOf(bho), PlaceKind::kSubkeys);
    EXPECT_EQ(RootOf(bho), RegistryRoot::kLocalMachine);
    EXPECT_EQ(RegistryOf(bho).key().view, view);
    EXPECT_EQ(KeyOf(bho), kBhoKey);
    EXPECT_EQ(bho.alert, AlertStyle::kItem);
    // BHO rows remove entries rather than restore a value, and their alert style is kItem.
    EXPECT_EQ(bho.logRemove, " - New BHO detected" + named + " - action: remove entries");
    EXPECT_EQ(bho.logKeep, " - New BHO detected" + named + " - action: keep");
  }
}

// Each row has an entry of its own in the record, apart from the record's other values.
TEST(WatchedPlaces, RecordNamesAreDistinct) {
  // The set starts with the record's other value names, so a row whose record name equals one of
  // them fails just like two rows sharing a name. insert().second is false for a name already
  // present.
  std::set<std::string> names = {kBaselineSavedValue, kMinimizedValue, kSavedPoliciesValue};
  for (const WatchedPlace& place : WatchedPlaces()) {
    EXPECT_TRUE(names.insert(place.recordName).second) << KeyOf(place) << " " << ValueOf(place);
    EXPECT_FALSE(place.recordName.empty());
    // A record name made only of digits fails: each name must contain at least one character
    // outside 0-9. An empty name is already rejected by the line above.
    EXPECT_NE(place.recordName.find_first_not_of("0123456789"), std::string::npos);
  }
}

}  // namespace
}  // namespace quillfence::test
