/*
 * Holds the texts of Internet Explorer's three watched pages in one table and builds the BHO log
 * lines that name a registry view. PageInfo finds a page's row by using its Page value as an
 * index, so the rows must stay in the order kSearch, kDefault, kStart. The BHO helpers only splice
 * a view name into fixed messages, and FirstViewBaselineMessage joins the header's two fixed parts
 * around a count.
 */
#include "places/page_names.h"

namespace quillfence {

// Each value name is read under kIeMainKey; the start page's new values are looked up in the kHome
// list.
const std::array<WatchedPage, kPageCount> kWatchedPages = {{
    {Page::kSearch, "Search Page", DatabaseKind::kSearch,
     "WARNING! Your IE search page has been changed!",
     "Your Internet Explorer current user search page has been changed from",
     "Old IE Search Page restored (", " - New IE Search page detected - action: restore",
     " - New IE Search page detected - action: keep",
     " - New IE Search page detected (spyware) - action: restore",
     " - New IE Search page detected (spyware) - action: keep"},
    {Page::kDefault, "Default_Page_URL", DatabaseKind::kDefault,
     "WARNING! Your IE default page has been changed!",
     "Your Internet Explorer current user default page has been changed from",
     "Old IE Default Page restored (", " - New IE Default page detected - action: restore",
     " - New IE Default page detected - action: keep",
     " - New IE Default page detected (spyware) - action: restore",
     " - New IE Default page detected (spyware) - action: keep"},
    {Page::kStart, "Start Page", DatabaseKind::kHome, "WARNING! Your IE homepage has been changed!",
     "Your Internet Explorer current user homepage has been changed from",
     "Old IE Homepage restored (", " - New IE homepage detected - action: restore",
     " - New IE homepage detected - action: keep",
     " - New IE homepage detected (spyware) - action: restore",
     " - New IE homepage detected (spyware) - action: keep"},
}};

// Any view other than k32Bit, kDefault included, is named "64-bit".
const char* ViewName(RegistryView view) {
  return view == RegistryView::k32Bit ? "32-bit" : "64-bit";
}

std::string BhoLogMessage(const char* message, RegistryView view) {
  std::string text = message;
  const std::string anchor = " detected";
  // kLogBhoKept with k32Bit becomes " - New BHO detected (32-bit) - action: keep"; a message
  // without " detected" comes back unchanged.
  std::size_t at = text.find(anchor);
  if (at == std::string::npos) return text;
  return text.insert(at + anchor.size(), std::string(" (") + ViewName(view) + ")");
}

std::string FirstViewBaselineMessage(std::size_t count) {
  // A count of 3 gives " - 32-bit BHOs now watched: 3 already registered, taken as accepted".
  return kLogFirstViewStart + std::to_string(count) + kLogFirstViewEnd;
}

}  // namespace quillfence
