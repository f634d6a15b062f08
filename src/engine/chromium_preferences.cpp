/*
 * Streams a JSON text once through SAX events and keeps the scalar values whose key paths match
 * dotted patterns, then does so for a Chromium profile's two preference files. PathCollector
 * tracks nesting with parallel stacks: frames_ for each open container and its current key or
 * index, alive_ for the pattern indices still matching at each depth, and path_ for the keys
 * leading to the innermost container.
 */
#include "engine/chromium_preferences.h"

#include <utility>

namespace quillfence {
namespace {

// Splits on every dot and keeps empty parts: "extensions.settings.*" gives three parts, "a..b"
// gives "a", "" and "b", and text without a dot is its own single part.
std::vector<std::string> SplitPath(const std::string& pattern) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = pattern.find('.', start);
    parts.push_back(pattern.substr(start, dot - start));
    if (dot == std::string::npos) return parts;
    start = dot + 1;
  }
}

// Follows the text's nesting with a stack of the keys on the way down, and for each depth
// the patterns still matched so far: below a member no pattern names, nothing is kept, so
// the cost of a large file is the library's reading of it.
class PathCollector final : public JsonEvents {
 public:
  explicit PathCollector(const std::vector<std::string>& patterns) {
    for (const std::string& pattern : patterns) patterns_.push_back(SplitPath(pattern));
    std::vector<std::size_t> all;
    for (std::size_t i = 0; i < patterns_.size(); ++i) all.push_back(i);
    alive_.push_back(std::move(all));
  }

  JsonPathValues values;

  bool null() override { return Value("null"); }
  bool boolean(bool value) override { return Value(value ? "true" : "false"); }
  bool number_integer(number_integer_t value) override { return Value(std::to_string(value)); }
  bool number_unsigned(number_unsigned_t value) override { return Value(std::to_string(value)); }
  bool number_float(number_float_t, const string_t& text) override { return Value(text); }
  bool string(string_t& value) override { return Value(std::move(value)); }
  bool binary(binary_t&) override { return Value(""); }
  bool key(string_t& value) override {
    frames_.back().key = std::move(value);
    return true;
  }
  bool start_object(std::size_t) override { return Enter(false); }
  bool end_object() override { return Leave(); }
  bool start_array(std::size_t) override { return Enter(true); }
  bool end_array() override { return Leave(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override {
    return false;
  }

 private:
  struct Frame {
    bool array = false;
    std::size_t index = 0;
    std::string key;
  };

  // The member about to be read: its key (or index) at the present depth.
  const std::string& MemberKey() {
    Frame& frame = frames_.back();
    // Each call takes the next array index, so Matching has to run exactly once per element: in
    // [x, y] x gets "0" and y gets "1".
    if (frame.array) frame.key = std::to_string(frame.index++);
    return frame.key;
  }

  // The patterns that match the path down to the member about to be read.
  std::vector<std::size_t> Matching() {
    std::vector<std::size_t> matching;
    // The top-level value has no key to compare, so all patterns stay alive.
    if (frames_.empty()) return alive_.back();
    const std::size_t depth = frames_.size() - 1;
    const std::string& key = MemberKey();
    for (std::size_t i : alive_.back()) {
      const std::vector<std::string>& parts = patterns_[i];
      // A "*" also matches an array index. A pattern shorter than the depth drops out, so a
      // container ending a pattern is entered but nothing inside it matches.
      if (depth < parts.size() && (parts[depth] == "*" || parts[depth] == key)) {
        matching.push_back(i);
      }
    }
    return matching;
  }

  bool Enter(bool array) {
    std::vector<std::size_t> matching = Matching();
    // Read after Matching, so for an array parent this is the index just assigned; the top-level
    // container adds nothing to path_.
    if (!frames_.empty()) path_.push_back(frames_.back().key);
    alive_.push_back(std::move(matching));
    frames_.push_back({array, 0, {}});
    return true;
  }

  bool Leave() {
    frames_.pop_back();
    alive_.pop_back();
    if (!path_.empty() && !frames_.empty()) path_.pop_back();
    return true;
  }

  bool Value(std::string value) {
    if (frames_.empty()) return true;
    const std::vector<std::size_t> matching = Matching();
    const std::size_t depth = frames_.size();
    for (std::size_t i : matching) {
      // Only a pattern as deep as the value counts, since containers are not values; the first
      // such pattern records the concrete path (pattern "a.*", value under key "b" gives "a.b"),
      // and a repeated key overwrites the earlier value.
      if (patterns_[i].size() != depth) continue;
      std::string path;
      for (const std::string& part : path_) path += part + ".";
      path += frames_.back().key;
      values[std::move(path)] = std::move(value);
      break;
    }
    return true;
  }

  std::vector<std::vector<std::string>> patterns_;
  std::vector<std::vector<std::size_t>> alive_;
  std::vector<Frame> frames_;
  std::vector<std::string> path_;
};

}  // namespace

std::optional<JsonPathValues> ExtractJsonPaths(std::string_view text,
                                               const std::vector<std::string>& patterns,
                                               const JsonLimits& limits) {
  PathCollector collector(patterns);
  if (!ReadJson(text, limits, collector)) return std::nullopt;
  return std::move(collector.values);
}

std::optional<ChromiumPreferences> ReadChromiumPreferences(
    SourceReader& reader, const std::string& profileFolder,
    const std::vector<std::string>& patterns) {
  ChromiumPreferences preferences;
  const JsonLimits limits{kMaxPreferencesBytes, kMaxPreferencesDepth};
  // Secure Preferences first: its values win, so Preferences only adds paths it lacks.
  for (const char* name : {kSecurePreferencesFile, kPreferencesFile}) {
    // Stamps go in before any check, so a successful read carries both, in file order.
    const FileBytes& file = reader.File(JoinPath(profileFolder, name), kMaxPreferencesBytes);
    preferences.stamps.push_back(file.stamp);
    // A missing-file error while the stamp still shows the file as present falls through to the
    // failure below.
    if (file.error == kFileMissing && !file.stamp.exists) continue;
    if (file.error != 0) return std::nullopt;
    (name == kPreferencesFile ? preferences.preferencesExists : preferences.secureExists) = true;
    std::optional<JsonPathValues> values = ExtractJsonPaths(file.bytes, patterns, limits);
    if (!values) return std::nullopt;
    // merge moves over only paths not yet held, so Secure Preferences' values, read first, win.
    preferences.values.merge(*values);
  }
  return preferences;
}

}  // namespace quillfence
