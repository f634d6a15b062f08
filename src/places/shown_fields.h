// The alert's fields for the places whose changes are one setting's old and new value.
#pragma once

#include <string>

#include "engine/place_source.h"

namespace quillfence {

// Fills the change's title and its fields: the setting's name, its old and its new value
// (the one marked changed). `pages`: the values are web addresses.
void SettingFields(PlaceChange& change, const std::string& title, const std::string& setting,
                   bool pages);

}  // namespace quillfence
