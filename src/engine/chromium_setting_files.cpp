/*
 * Pulls the values at exact dotted object-key paths out of a JSON text in one SAX pass, then picks
 * them from a Chromium profile's two settings files. PathCollector keeps a stack of open
 * containers with their current key, checks the wanted paths as each value starts, records scalars
 * at once and, for a container at a wanted path, rebuilds its compact JSON in a capture that lasts
 * until its close. ReadChromiumSettingFiles reads each file into its own map, then chooses per
 * path.
 */
#include "engine/chromium_setting_files.h"

#include <algorithm>

#include "engine/json_text.h"
#include "engine/place_source.h"

namespace quillfence {
namespace {

std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = path.find('.', start);
    parts.push_back(path.substr(start, dot - start));
    if (dot == std::string::npos) return parts;
    start = dot + 1;
  }
}

// Follows the object keys from the top, and writes out the value at each wanted path as
// it streams past. Values inside arrays are never at a path.
class PathCollector final : public JsonEvents {
 public:
  explicit PathCollector(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) wanted_.push_back({path, SplitPath(path)});
    // maxDepth_ lets AtWanted turn away values deeper than any path without scanning the list.
    for (const Wanted& wanted : wanted_) maxDepth_ = std::max(maxDepth_, wanted.parts.size());
  }

  SettingValues Take() { return std::move(found_); }

  bool null() override { return Scalar(SettingKind::kNull, "null"); }
  bool boolean(bool value) override {
    return Scalar(SettingKind::kBoolean, value ? "true" : "false");
  }
  bool number_integer(number_integer_t value) override {
    return Scalar(SettingKind::kNumber, std::to_string(value));
  }
  bool number_unsigned(number_unsigned_t value) override {
    return Scalar(SettingKind::kNumber, std::to_string(value));
  }
  bool number_float(number_float_t, const string_t& text) override {
    return Scalar(SettingKind::kNumber, text);
  }
  bool string(string_t& value) override {
    // Within a capture the string is written escaped; the value recorded below keeps the raw text.
    if (!captures_.empty()) {
      Separate();
      AppendQuoted(value);
    }
    if (const Wanted* wanted = AtWanted()) found_[wanted->path] = {SettingKind::kString, value};
    return true;
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return Open(SettingKind::kObject, '{'); }
  bool key(string_t& value) override {
    // Within a capture a key is written with its colon, and pendingKey_ keeps the following value
    // from adding a comma.
    if (!captures_.empty()) {
      Separate();
      AppendQuoted(value);
      Append(":");
      pendingKey_ = true;
    }
    if (!levels_.empty() && levels_.back().object) levels_.back().key = value;
    return true;
  }
  bool end_object() override { return Close('}'); }
  bool start_array(std::size_t) override { return Open(SettingKind::kArray, '['); }
  bool end_array() override { return Close(']'); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override {
    return false;
  }

 private:
  struct Wanted {
    std::string path;
    std::vector<std::string> parts;
  };
  struct Level {
    bool object = false;
    std::string key;
    bool first = true;  // in a capture: no member written yet
  };
  struct Capture {
    const Wanted* wanted;
    SettingKind kind;
    std::size_t depth;  // the level the captured value opened
    std::string text;
  };

  // The wanted path the next value is at, if any: every level an object, its keys the
  // path's.
  const Wanted* AtWanted() const {
    const std::size_t depth = levels_.size();
    // The top-level value, at depth 0, is at no path.
    if (depth == 0 || depth > maxDepth_) return nullptr;
    for (const Wanted& wanted : wanted_) {
      if (wanted.parts.size() != depth) continue;
      bool same = true;
      for (std::size_t i = 0; i < depth && same; ++i) {
        // Keys are compared literally, and an array level never matches, so no path leads through
        // an array.
        same = levels_[i].object && levels_[i].key == wanted.parts[i];
      }
      if (same) return &wanted;
    }
    return nullptr;
  }

  void Append(std::string_view text) {
    for (Capture& capture : captures_) capture.text += text;
  }
  void AppendQuoted(const std::string& text) { Append(nlohmann::json(text).dump()); }
  // A comma before every member or element of a captured container but its first.
  void Separate() {
    if (pendingKey_) {
      pendingKey_ = false;
      return;
    }
    if (levels_.empty() || captures_.empty()) return;
    Level& level = levels_.back();
    // Append writes the comma to every open capture; nested captures hold the same tail of text.
    if (!level.first) Append(",");
    level.first = false;
  }

  bool Scalar(SettingKind kind, const std::string& text) {
    if (!captures_.empty()) {
      Separate();
      Append(text);
    }
    if (const Wanted* wanted = AtWanted()) found_[wanted->path] = {kind, text};
    return true;
  }

  bool Open(SettingKind kind, char bracket) {
    if (!captures_.empty()) Separate();
    const Wanted* wanted = AtWanted();
    levels_.push_back({kind == SettingKind::kObject, {}, true});
    // The capture's depth is the new level's, so Close ends it only when that level closes; the
    // bracket is appended after the push so the new capture starts with it.
    if (wanted) captures_.push_back({wanted, kind, levels_.size(), {}});
    Append(std::string_view(&bracket, 1));
    return true;
  }

  bool Close(char bracket) {
    // For "session.startup_urls" in {"session":{"startup_urls":["a","b"]}}, the array opens level
    // 3, "a" and then ,"b" are appended, and this close stores kind kArray with text ["a","b"].
    Append(std::string_view(&bracket, 1));
    // Only the innermost capture can end here, as captures open in nesting order and close in
    // reverse.
    if (!captures_.empty() && captures_.back().depth == levels_.size()) {
      Capture& done = captures_.back();
      found_[done.wanted->path] = {done.kind, std::move(done.text)};
      captures_.pop_back();
    }
    levels_.pop_back();
    return true;
  }

  std::vector<Wanted> wanted_;
  std::size_t maxDepth_ = 0;
  std::vector<Level> levels_;
  std::vector<Capture> captures_;
  bool pendingKey_ = false;
  SettingValues found_;
};

}  // namespace

std::optional<SettingValues> ValuesAtPaths(std::string_view text,
                                           const std::vector<std::string>& paths) {
  PathCollector collector(paths);
  if (!ReadJson(text, {kMaxSettingFileBytes, kMaxSettingFileDepth}, collector)) {
    return std::nullopt;
  }
  return collector.Take();
}

std::string SecurePreferencesPath(const std::string& profileFolder) {
  return JoinPath(profileFolder, "Secure Preferences");
}

std::string PreferencesPath(const std::string& profileFolder) {
  return JoinPath(profileFolder, "Preferences");
}

std::optional<ChromiumSettingFiles> ReadChromiumSettingFiles(
    SourceReader& reader, const std::string& profileFolder, const std::vector<std::string>& paths) {
  ChromiumSettingFiles preferences;
  SettingValues files[2];
  const std::string names[2] = {SecurePreferencesPath(profileFolder),
                                PreferencesPath(profileFolder)};
  for (int i = 0; i < 2; ++i) {
    // Stamps go in before any check, keeping file order.
    const FileBytes& file = reader.File(names[i], kMaxSettingFileBytes);
    preferences.stamps.push_back(file.stamp);
    // Only a missing file is skipped; any other read error or text that fails to parse drops the
    // whole result.
    if (file.error == kFileMissing) continue;
    if (file.error != 0) return std::nullopt;
    std::optional<SettingValues> values = ValuesAtPaths(file.bytes, paths);
    if (!values) return std::nullopt;
    files[i] = std::move(*values);
  }
  // Each requested path, in the caller's order, takes Secure Preferences' value where it has one
  // and is then listed in secure; a path neither file holds is left out.
  for (const std::string& path : paths) {
    if (auto it = files[0].find(path); it != files[0].end()) {
      preferences.values[path] = std::move(it->second);
      preferences.secure.push_back(path);
    } else if (auto other = files[1].find(path); other != files[1].end()) {
      preferences.values[path] = std::move(other->second);
    }
  }
  return preferences;
}

}  // namespace quillfence
