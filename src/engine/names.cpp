#include "engine/names.h"

#include "settings/registry_values.h"

namespace quillfence {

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

const char* ViewName(RegistryView view) {
  return view == RegistryView::k32Bit ? "32-bit" : "64-bit";
}

std::string BhoLogMessage(const char* message, RegistryView view) {
  std::string text = message;
  const std::string anchor = " detected";
  std::size_t at = text.find(anchor);
  if (at == std::string::npos) return text;
  return text.insert(at + anchor.size(), std::string(" (") + ViewName(view) + ")");
}

std::string FirstViewBaselineMessage(std::size_t count) {
  return " - 32-bit BHOs now watched: " + std::to_string(count) +
         " already registered, taken as accepted";
}

std::string GroupedNumber(std::size_t number) {
  std::string digits = std::to_string(number);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

std::string ItemsText(std::size_t count, const char* verb, const std::vector<std::string>& shown) {
  std::string text = GroupedNumber(count) + " " + verb;
  if (shown.size() < count) text += " (first " + std::to_string(shown.size()) + " shown)";
  text += ": ";
  for (std::size_t i = 0; i < shown.size(); ++i) {
    if (i) text += ", ";
    text += shown[i];
  }
  return text;
}

std::string ItemsSuffix(std::size_t count) {
  return " (" + GroupedNumber(count) + (count == 1 ? " item)" : " items)");
}

std::string UnreadableMessage(const std::string& place, std::int32_t status) {
  std::string line = " - Cannot read " + place;
  // A source that could not say why names no error.
  if (status != 0) {
    line += " (error " + std::to_string(status);
    const std::string why = WindowsErrorText(status);
    if (!why.empty()) line += ": " + why;
    line += ")";
  }
  return line + " - protection is partial until it can be read";
}

std::string ReadableAgainMessage(const std::string& place) {
  return " - " + place + " can be read again - protected";
}

}  // namespace quillfence
