// Reading JSON texts that come from outside the guard: the browser policies' settings texts
// now, the browsers' profile files next. The parsing is the library's; what is added here is
// what every such text needs around it: the browsers' leniency, bounds that hostile text
// cannot pass, and no exception out of the engine.
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quillfence {

struct JsonLimits {
  std::size_t maxBytes = 0;
  // Objects and arrays inside one another, the outermost one counting.
  std::size_t maxDepth = 0;
  // For a reader that keeps values (ValuesAtPaths): the members or elements of one object
  // or array it looks into, and the values it keeps; 0 for no bound. A text past one is
  // refused, so that a text of a few megabytes of "{}" costs neither a value nor an hour.
  std::size_t maxItems = 0;
  std::size_t maxValues = 0;
};

// What a reader of a JSON text is told, value by value, in the order of the text (the
// library's SAX interface). An event that returns false ends the reading.
using JsonEvents = nlohmann::json_sax<nlohmann::json>;

// Reads text into events. Beyond the standard it accepts what the browsers accept:
// comments, a comma before a closing bracket, a UTF-8 byte order mark. False when the text
// is not JSON, passes a limit, or an event ended the reading. Never throws a library error.
bool ReadJson(std::string_view text, const JsonLimits& limits, JsonEvents& events);

}  // namespace quillfence
