/*
 * Small ASCII-only text helpers; ParseInt32 builds on TrimBlanks and std::from_chars.
 */
#include "win/strings.h"

#include <charconv>

namespace quillfence {

std::string ToUpperAscii(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

std::string TrimBlanks(std::string_view text) {
  // Only the space counts as a blank, not the tab; an empty or all-space text gives an empty
  // string.
  size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(' ');
  return std::string(text.substr(first, last - first + 1));
}

std::optional<std::int32_t> ParseInt32(std::string_view text) {
  std::string trimmed = TrimBlanks(text);
  std::string_view digits = trimmed;
  // from_chars takes a leading minus but not a plus, so the plus is dropped here. Out-of-range or
  // trailing text fails the check below: " 42 " gives 42, while "12a" and "+" give nullopt.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::int32_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace quillfence
