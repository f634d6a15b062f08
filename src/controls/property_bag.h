// A button's stored property set: named values kept in the order they were written, with
// a byte form so that a window layout can be saved and loaded again.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quillfence {

class PropertyBag {
 public:
  // Booleans are kept as 16-bit values, True -1 and False 0.
  using Value = std::variant<std::int32_t, std::int16_t, std::string, LOGFONTA>;

  // Replaces the value of an existing key in place, otherwise appends it.
  void WriteProperty(const std::string& key, Value value);
  // The stored value, or nothing when the key is missing.
  const Value* Find(const std::string& key) const;

  // Typed reads: the default when the key is missing or holds another type.
  std::int32_t ReadInt32(const std::string& key, std::int32_t defaultValue) const;
  bool ReadBool(const std::string& key, bool defaultValue) const;
  std::string ReadText(const std::string& key, const std::string& defaultValue) const;
  LOGFONTA ReadFont(const std::string& key, const LOGFONTA& defaultValue) const;

  const std::vector<std::pair<std::string, Value>>& entries() const { return entries_; }

  std::string Serialize() const;
  // Nothing when the bytes are not a whole, well-formed bag.
  static std::optional<PropertyBag> Deserialize(const std::string& bytes);

 private:
  std::vector<std::pair<std::string, Value>> entries_;
};

}  // namespace quillfence
