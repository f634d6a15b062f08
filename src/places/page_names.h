// Internet Explorer's watched keys, its three watched pages with every text that belongs to
// them, and the texts of the BHO key's rows in each registry view.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "engine/names.h"
#include "settings/registry_view.h"

namespace quillfence {

inline constexpr char kIeMainKey[] = "Software\\Microsoft\\Internet Explorer\\Main";
inline constexpr char kBhoKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Browser Helper Objects";

enum class Page : std::size_t { kSearch = 0, kDefault = 1, kStart = 2 };
inline constexpr std::size_t kPageCount = 3;

struct WatchedPage {
  Page page;
  const char* valueName;      // under kIeMainKey
  DatabaseKind database;      // the spyware list its new values are looked up in
  const char* heading;        // alert label mainwarning
  const char* sentence;       // alert label subtitlemain
  const char* successPrefix;  // followed by the restored value and ")"
  const char* logRestore;
  const char* logKeep;
  const char* logSpywareRestore;
  const char* logSpywareKeep;
};

// In the order in which every check visits them.
extern const std::array<WatchedPage, kPageCount> kWatchedPages;

inline const WatchedPage& PageInfo(Page page) {
  return kWatchedPages[static_cast<std::size_t>(page)];
}

inline constexpr char kLogBhoRemoved[] = " - New BHO detected - action: remove entries";
inline constexpr char kLogBhoKept[] = " - New BHO detected - action: keep";
inline constexpr char kSuccessBhoPrefix[] = "BHO Registry entries removed ";

// The two views of the machine's registry that hold BHO registrations, in the order in
// which every check visits them. A CLSID registered in both is two registrations.
inline constexpr std::array<RegistryView, 2> kBhoViews = {RegistryView::k64Bit,
                                                          RegistryView::k32Bit};
inline constexpr std::size_t kBhoViewCount = kBhoViews.size();
inline std::size_t ViewIndex(RegistryView view) {
  return view == RegistryView::k32Bit ? 1 : 0;
}
// "64-bit" or "32-bit": how the alert and the log name a view.
const char* ViewName(RegistryView view);
// A BHO log message (kLogBhoRemoved or kLogBhoKept) with the view after "detected", the
// way "(spyware)" stands in the page messages.
std::string BhoLogMessage(const char* message, RegistryView view);
// The first start that watches the 32-bit view takes what is registered there as
// accepted; the log says so once, with the number of BHOs between the two parts.
inline constexpr char kLogFirstViewStart[] = " - 32-bit BHOs now watched: ";
inline constexpr char kLogFirstViewEnd[] = " already registered, taken as accepted";
std::string FirstViewBaselineMessage(std::size_t count);

}  // namespace quillfence
