// Firefox's preference files, prefs.js and user.js: statements
// `user_pref("name", value);` whose value is a string, a number or a boolean. Parsed
// leniently, as Firefox reads them: a statement it cannot read is passed over up to its
// end, and the rest is read. Each statement keeps where it stands in the file, so that an
// undo changes that statement alone and leaves every other byte as it was.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillfence {

enum class PrefType { kString, kNumber, kBoolean };

struct PrefStatement {
  std::string name;
  PrefType type = PrefType::kString;
  // A string unescaped, a number or boolean as written.
  std::string value;
  // The statement's bytes in the file: from its first character through its semicolon.
  std::size_t begin = 0;
  std::size_t end = 0;
};

// The statements setting the wanted names (all of them when wanted is empty), in the order
// of the file.
std::vector<PrefStatement> ParsePrefs(std::string_view text,
                                      const std::vector<std::string>& wanted);

// The statement that counts for a name in one file: its last.
const PrefStatement* LastPref(const std::vector<PrefStatement>& statements,
                              const std::string& name);

// A statement as Firefox writes it.
std::string PrefLine(const std::string& name, PrefType type, const std::string& value);

// The file with the name's value changed to value: its last statement replaced, or a line
// added at the end when none sets it. Every other byte is kept.
std::string WithPref(std::string_view text, const std::string& name, PrefType type,
                     const std::string& value);
// The file without any statement setting the name; a line that held only such a
// statement goes whole. Every other byte is kept.
std::string WithoutPref(std::string_view text, const std::string& name);
// Whether the text's last statement of the name sets it to value with that type: what an
// undo checks before it writes the file.
bool PrefReadsAs(std::string_view text, const std::string& name, PrefType type,
                 const std::string& value);

}  // namespace quillfence
