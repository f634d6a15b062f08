// The program's own table of watched places: Internet Explorer's three pages, the browser
// policies of Edge, Chrome and Firefox, the BHO key of each registry view, and the rows of
// the places that hold more than one browser's or profile's state. Watching one more place
// is one more row here, and a new kind of place one more source type beside it.
#pragma once

#include <vector>

#include "engine/watched_place.h"
#include "places/page_names.h"

namespace quillfence {

// Every watched place, in the order in which a check visits them: the IE pages (search,
// default, start), then the policies of Edge, Chrome and Firefox, each in HKLM (which wins
// over HKCU in the browsers) and then HKCU, then the BHO key of each view, the 64-bit view
// first.
const std::vector<WatchedPlace>& WatchedPlaces();

// The rows of the IE pages and of the BHO key in each view.
const WatchedPlace& PageRow(Page page);
const WatchedPlace& BhoRow(RegistryView view);

// The rows of the places that hold more than one browser's or profile's state; each adds
// its own to the table, after the BHO rows.
void AddExtensionRows(std::vector<WatchedPlace>& table);
void AddBrowserSettingRows(std::vector<WatchedPlace>& table);
void AddShortcutRows(std::vector<WatchedPlace>& table);
void AddNetworkRows(std::vector<WatchedPlace>& table);

}  // namespace quillfence
