/*
 * Lists the groups the user can switch off, in the order the windows show them, and finds any
 * group's description. Internet Explorer's group is the one left out of the list, and it gets a
 * description with no option or check box.
 */
#include "engine/watched_place.h"

namespace quillfence {

const std::vector<GroupInfo>& SwitchableGroups() {
  static const std::vector<GroupInfo> groups = {
      {PlaceGroup::kBrowserPolicy, "Browser Policies", "WatchPolicies", "Watch browser policies"},
      {PlaceGroup::kExtensions, "Extensions", "WatchExtensions", "Watch extensions"},
      {PlaceGroup::kBrowserSettings, "Browser Settings", "WatchBrowserSettings",
       "Watch browser settings"},
      {PlaceGroup::kShortcuts, "Shortcuts", "WatchShortcuts", "Watch browser shortcuts"},
      {PlaceGroup::kNetwork, "Network", "WatchNetwork", "Watch proxy, certificates and hosts"},
  };
  return groups;
}

const GroupInfo& InfoOf(PlaceGroup group) {
  static const GroupInfo kInternetExplorer{PlaceGroup::kInternetExplorer, "Internet Explorer", "",
                                           ""};
  for (const GroupInfo& info : SwitchableGroups()) {
    if (info.group == group) return info;
  }
  // Only kInternetExplorer is missing from SwitchableGroups, so it is the group that ends up here,
  // with empty option and check texts.
  return kInternetExplorer;
}

}  // namespace quillfence
