/*
 * Fills a change's title and three alert fields: the setting, its old value and its new value,
 * with kNone shown as "(not set)".
 */
#include "places/shown_fields.h"

#include "engine/names.h"

namespace quillfence {

void SettingFields(PlaceChange& change, const std::string& title, const std::string& setting,
                   bool pages) {
  change.title = title;
  // Only "New value" is marked changed, and pages flags both values as web addresses.
  change.fields = {
      {"Setting", setting, false, true},
      {"Old value", change.oldValue == kNone ? "(not set)" : change.oldValue, false, false, pages},
      {"New value", change.newValue == kNone ? "(not set)" : change.newValue, true, false, pages},
  };
}

}  // namespace quillfence
