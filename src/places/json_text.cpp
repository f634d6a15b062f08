#include "places/json_text.h"

#include <string>
#include <vector>

// Comments in the library's reading came with 3.9.
static_assert(NLOHMANN_JSON_VERSION_MAJOR > 3 ||
                  (NLOHMANN_JSON_VERSION_MAJOR == 3 && NLOHMANN_JSON_VERSION_MINOR >= 9),
              "nlohmann json 3.9 or later is needed");

namespace quillfence {
namespace {

// Hands every event on, and ends the reading at the depth limit. The library's own reading
// keeps no stack of calls, but a reader that nests as the text does would.
class DepthLimited final : public JsonEvents {
 public:
  DepthLimited(JsonEvents& events, std::size_t maxDepth) : events_(events), maxDepth_(maxDepth) {}

  bool null() override { return events_.null(); }
  bool boolean(bool value) override { return events_.boolean(value); }
  bool number_integer(number_integer_t value) override { return events_.number_integer(value); }
  bool number_unsigned(number_unsigned_t value) override { return events_.number_unsigned(value); }
  bool number_float(number_float_t value, const string_t& text) override {
    return events_.number_float(value, text);
  }
  bool string(string_t& value) override { return events_.string(value); }
  bool binary(binary_t& value) override { return events_.binary(value); }
  bool start_object(std::size_t elements) override {
    return Enter() && events_.start_object(elements);
  }
  bool key(string_t& value) override { return events_.key(value); }
  bool end_object() override {
    --depth_;
    return events_.end_object();
  }
  bool start_array(std::size_t elements) override {
    return Enter() && events_.start_array(elements);
  }
  bool end_array() override {
    --depth_;
    return events_.end_array();
  }
  // Returning false, not throwing, is what makes a broken text end the reading quietly.
  bool parse_error(std::size_t position, const std::string& lastToken,
                   const nlohmann::json::exception& error) override {
    events_.parse_error(position, lastToken, error);
    return false;
  }

 private:
  bool Enter() { return ++depth_ <= maxDepth_; }

  JsonEvents& events_;
  const std::size_t maxDepth_;
  std::size_t depth_ = 0;
};

// The browsers read a comma before a closing bracket as if it were not there; the library
// refuses it, so such a comma is to become a blank: these are the places of those commas.
// A comma that follows no value ("{,}", "[1,,]") stays, and is refused as the browsers
// refuse it. Strings and comments are passed over as the library reads them, so a comma
// inside one is never touched.
std::vector<std::size_t> TrailingCommas(std::string_view text) {
  constexpr std::size_t kNone = std::string::npos;
  std::vector<std::size_t> commas;
  std::size_t comma = kNone;  // a comma after a value, followed so far by blanks and comments
  bool afterValue = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case ' ':
      case '\t':
      case '\r':
      case '\n':
        continue;
      case '\0':
        return commas;  // the library takes a NUL for the end of the text
      case '"':
        for (++i; i < text.size() && text[i] != '"'; ++i) {
          if (text[i] == '\\') ++i;
        }
        if (i >= text.size()) return commas;
        comma = kNone;
        afterValue = true;
        continue;
      case '/':
        if (text.compare(i, 2, "//") == 0) {
          i = text.find_first_of(std::string_view("\r\n\0", 3), i + 2);
          if (i == kNone) return commas;
          continue;
        }
        if (text.compare(i, 2, "/*") == 0) {
          i = text.find("*/", i + 2);
          if (i == kNone) return commas;
          ++i;
          continue;
        }
        break;
      case ',':
        comma = afterValue ? i : kNone;
        afterValue = false;
        continue;
      case '}':
      case ']':
        if (comma != kNone) commas.push_back(comma);
        break;
      default:
        break;
    }
    comma = kNone;
    afterValue = c != '{' && c != '[' && c != ':';
  }
  return commas;
}

}  // namespace

bool ReadJson(std::string_view text, const JsonLimits& limits, JsonEvents& events) {
  if (text.size() > limits.maxBytes) return false;
  // The browsers write no such comma themselves, and a copy of a profile file of megabytes
  // costs a third of the library's reading of it: the text is copied only to blank one.
  const std::vector<std::size_t> commas = TrailingCommas(text);
  std::string blanked;
  std::string_view standard = text;
  if (!commas.empty()) {
    blanked.assign(text);
    for (std::size_t comma : commas) blanked[comma] = ' ';
    standard = blanked;
  }
  DepthLimited limited(events, limits.maxDepth);
  try {
    return nlohmann::json::sax_parse(standard, &limited, nlohmann::json::input_format_t::json,
                                     /*strict=*/true, /*ignore_comments=*/true);
  } catch (const nlohmann::json::exception&) {
    // Parse errors come as events, and this reading ends on them without throwing. Should a
    // library of another version throw all the same, the text is one that was not read.
    return false;
  }
}

}  // namespace quillfence
