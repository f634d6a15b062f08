#include "places/json_paths.h"

#include <utility>

namespace quillfence {
namespace {

std::vector<std::string> SplitPattern(const std::string& pattern) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = pattern.find('.', start);
    parts.push_back(pattern.substr(start, dot - start));
    if (dot == std::string::npos) return parts;
    start = dot + 1;
  }
}

// Follows the text's nesting with a frame per open object or array, each holding the
// patterns that still match the way down to it. Below a member no pattern names, an event
// costs a test of an empty list, so the cost of a large file is the library's reading of
// it. A value at a pattern's full length is kept; an object or array there is written out
// as compact JSON while it streams past (nested ones too: every capture open takes every
// piece of text).
class PathCollector final : public JsonEvents {
 public:
  PathCollector(const std::vector<std::string>& patterns, const JsonLimits& limits)
      : maxItems_(limits.maxItems), maxValues_(limits.maxValues) {
    for (std::size_t i = 0; i < patterns.size(); ++i) {
      patterns_.push_back(SplitPattern(patterns[i]));
      all_.push_back(i);
    }
  }

  JsonValues Take() { return std::move(found_); }

  // A value nobody wants is only counted: its text is not even made.
  bool null() override { return Wanted() ? Scalar(JsonKind::kNull, "null") : Skip(); }
  bool boolean(bool value) override {
    return Wanted() ? Scalar(JsonKind::kBoolean, value ? "true" : "false") : Skip();
  }
  bool number_integer(number_integer_t value) override {
    return Wanted() ? Scalar(JsonKind::kNumber, std::to_string(value)) : Skip();
  }
  bool number_unsigned(number_unsigned_t value) override {
    return Wanted() ? Scalar(JsonKind::kNumber, std::to_string(value)) : Skip();
  }
  bool number_float(number_float_t, const string_t& text) override {
    return Wanted() ? Scalar(JsonKind::kNumber, text) : Skip();
  }
  bool string(string_t& value) override {
    return Wanted() ? Scalar(JsonKind::kString, value) : Skip();
  }
  // Binary values come only from the library's binary formats, never from a JSON text.
  bool binary(binary_t&) override { return false; }
  bool key(string_t& value) override {
    if (!captures_.empty()) {
      Separate();
      AppendQuoted(value);
      Append(":");
      afterKey_ = true;
    }
    // The key matters only where a pattern may still match below it.
    Frame& frame = frames_.back();
    if (!frame.alive.empty()) frame.key = std::move(value);
    return true;
  }
  bool start_object(std::size_t) override { return Open(JsonKind::kObject, '{'); }
  bool end_object() override { return Close('}'); }
  bool start_array(std::size_t) override { return Open(JsonKind::kArray, '['); }
  bool end_array() override { return Close(']'); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override {
    return false;
  }

 private:
  struct Frame {
    bool array = false;
    bool first = true;      // in a capture: no member written yet
    std::size_t index = 0;  // in an array: the next element's
    std::string key;        // the member being read, while a pattern may match below it
    std::vector<std::size_t> alive;
    std::size_t items = 0;  // members looked into, while a pattern may match below it
  };
  struct Capture {
    std::string path;
    JsonKind kind;
    std::size_t depth;  // the number of frames while the captured value is open
    std::string text;
  };
  // The member about to be read, against the patterns alive in its frame.
  struct Match {
    bool complete = false;  // a pattern ends at it
    bool overflow = false;  // one member more than the frame may hold
    std::vector<std::size_t> deeper;
  };

  // Whether the member about to be read is written or may be kept.
  bool Wanted() const {
    return !captures_.empty() || (!frames_.empty() && !frames_.back().alive.empty());
  }

  // Moves past a member nobody wants.
  bool Skip() {
    if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
    return true;
  }

  Match Next() {
    Match match;
    if (frames_.empty()) {
      match.deeper = all_;
      return match;
    }
    Frame& frame = frames_.back();
    if (frame.array) {
      const std::size_t index = frame.index++;
      if (frame.alive.empty()) return match;
      frame.key = std::to_string(index);
    }
    if (!frame.alive.empty() && maxItems_ != 0 && ++frame.items > maxItems_) {
      match.overflow = true;
      return match;
    }
    const std::size_t depth = frames_.size() - 1;
    for (std::size_t i : frame.alive) {
      const std::vector<std::string>& parts = patterns_[i];
      if (parts[depth] != "*" && parts[depth] != frame.key) continue;
      if (parts.size() == depth + 1) {
        match.complete = true;
      } else {
        match.deeper.push_back(i);
      }
    }
    return match;
  }

  std::string ConcretePath() const {
    std::string path;
    for (const Frame& frame : frames_) {
      if (!path.empty()) path += '.';
      path += frame.key;
    }
    return path;
  }

  void Append(std::string_view text) {
    for (Capture& capture : captures_) capture.text += text;
  }
  void AppendQuoted(const std::string& text) { Append(nlohmann::json(text).dump()); }
  // A comma before every member or element of a captured container but its first.
  void Separate() {
    if (afterKey_) {
      afterKey_ = false;
      return;
    }
    if (frames_.empty()) return;
    Frame& frame = frames_.back();
    if (!frame.first) Append(",");
    frame.first = false;
  }

  bool Scalar(JsonKind kind, const std::string& text) {
    if (!captures_.empty()) {
      Separate();
      if (kind == JsonKind::kString) {
        AppendQuoted(text);
      } else {
        Append(text);
      }
    }
    const Match match = Next();
    if (match.overflow) return false;
    if (match.complete) return Keep(ConcretePath(), {kind, text});
    return true;
  }

  // A value found; false (the reading ends) past the values a reading may keep.
  bool Keep(std::string path, JsonValue value) {
    found_[std::move(path)] = std::move(value);
    return maxValues_ == 0 || found_.size() <= maxValues_;
  }

  bool Open(JsonKind kind, char bracket) {
    if (!captures_.empty()) Separate();
    Match match = Next();
    if (match.overflow) return false;
    std::string path = match.complete ? ConcretePath() : std::string();
    frames_.push_back({kind == JsonKind::kArray, true, 0, {}, std::move(match.deeper), 0});
    if (match.complete) captures_.push_back({std::move(path), kind, frames_.size(), {}});
    Append(std::string_view(&bracket, 1));
    return true;
  }

  bool Close(char bracket) {
    Append(std::string_view(&bracket, 1));
    bool go = true;
    if (!captures_.empty() && captures_.back().depth == frames_.size()) {
      Capture& done = captures_.back();
      go = Keep(std::move(done.path), {done.kind, std::move(done.text)});
      captures_.pop_back();
    }
    frames_.pop_back();
    return go;
  }

  std::vector<std::vector<std::string>> patterns_;
  std::vector<std::size_t> all_;
  std::vector<Frame> frames_;
  std::vector<Capture> captures_;
  bool afterKey_ = false;
  JsonValues found_;
  const std::size_t maxItems_;
  const std::size_t maxValues_;
};

}  // namespace

std::optional<JsonValues> ValuesAtPaths(std::string_view text,
                                        const std::vector<std::string>& patterns,
                                        const JsonLimits& limits) {
  PathCollector collector(patterns, limits);
  if (!ReadJson(text, limits, collector)) return std::nullopt;
  return collector.Take();
}

}  // namespace quillfence
