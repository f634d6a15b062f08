/*
 * Builds the texts the log and the questions show: counts grouped by thousands, how many items a
 * change holds with the first few named, and the lines for a place that cannot be read and can be
 * read again.
 */
#include "engine/names.h"

#include "win/error_words.h"

namespace quillfence {

std::string GroupedNumber(std::size_t number) {
  std::string digits = std::to_string(number);
  // Commas go in from the right, so each insertion leaves the positions still to visit unchanged:
  // 1234567 gets one before index 4, then before index 1, giving "1,234,567".
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

std::string ItemsText(std::size_t count, const char* verb, const std::vector<std::string>& shown) {
  std::string text = GroupedNumber(count) + " " + verb;
  // The note is added only when fewer items are listed than counted, so 3 items all shown read "3
  // added: a, b, c".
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
    line += " (" + ErrorWords(status) + ")";
  }
  return line + " - protection is partial until it can be read";
}

std::string ReadableAgainMessage(const std::string& place) {
  return " - " + place + " can be read again - protected";
}

}  // namespace quillfence
