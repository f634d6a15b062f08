/*
 * Keeps a control's properties as an ordered list of key/value pairs, each value an int32, an
 * int16 flag, a text or a LOGFONTA, and turns the list into a byte string and back. Writing a key
 * that exists replaces its value in place, so the key keeps its first position. Typed reads return
 * the caller's default when the key is missing or holds another type. Deserialize gives nothing
 * back at all when the input is truncated, has an unknown type byte, a font of the wrong size or
 * bytes left over.
 */
#include "controls/property_bag.h"

#include <cstring>

namespace quillfence {
namespace {

// Little-endian, lowest byte first: 0x01020304 is written as 04 03 02 01.
void PutU32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void PutText(std::string& out, const std::string& text) {
  PutU32(out, static_cast<std::uint32_t>(text.size()));
  out += text;
}

class Reader {
 public:
  explicit Reader(const std::string& bytes) : bytes_(bytes) {}
  bool U32(std::uint32_t& v) {
    // pos_ never passes size(), so the subtraction cannot wrap and the check cannot overflow.
    if (bytes_.size() - pos_ < 4) return false;
    v = 0;
    for (int i = 0; i < 4; ++i)
      v |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes_[pos_ + i])) << (8 * i);
    pos_ += 4;
    return true;
  }
  bool Text(std::string& text) {
    std::uint32_t size = 0;
    // A length prefix larger than what remains fails here instead of reading past the end.
    if (!U32(size) || bytes_.size() - pos_ < size) return false;
    text.assign(bytes_, pos_, size);
    pos_ += size;
    return true;
  }
  bool Byte(unsigned char& v) {
    if (pos_ >= bytes_.size()) return false;
    v = static_cast<unsigned char>(bytes_[pos_++]);
    return true;
  }
  bool AtEnd() const { return pos_ == bytes_.size(); }

 private:
  // Only a reference is held, so the string must outlive the reader.
  const std::string& bytes_;
  size_t pos_ = 0;
};

}  // namespace

// A linear search that keeps keys unique; a new key is appended at the end.
void PropertyBag::WriteProperty(const std::string& key, Value value) {
  for (auto& entry : entries_) {
    if (entry.first == key) {
      entry.second = std::move(value);
      return;
    }
  }
  entries_.emplace_back(key, std::move(value));
}

const PropertyBag::Value* PropertyBag::Find(const std::string& key) const {
  for (const auto& entry : entries_) {
    if (entry.first == key) return &entry.second;
  }
  return nullptr;
}

std::int32_t PropertyBag::ReadInt32(const std::string& key, std::int32_t defaultValue) const {
  const Value* value = Find(key);
  if (value && std::holds_alternative<std::int32_t>(*value)) return std::get<std::int32_t>(*value);
  return defaultValue;
}

bool PropertyBag::ReadBool(const std::string& key, bool defaultValue) const {
  const Value* value = Find(key);
  // Flags are only read from int16 entries; an int32 stored under the key gives the default.
  if (value && std::holds_alternative<std::int16_t>(*value))
    return std::get<std::int16_t>(*value) != 0;
  return defaultValue;
}

std::string PropertyBag::ReadText(const std::string& key, const std::string& defaultValue) const {
  const Value* value = Find(key);
  if (value && std::holds_alternative<std::string>(*value)) return std::get<std::string>(*value);
  return defaultValue;
}

LOGFONTA PropertyBag::ReadFont(const std::string& key, const LOGFONTA& defaultValue) const {
  const Value* value = Find(key);
  if (value && std::holds_alternative<LOGFONTA>(*value)) return std::get<LOGFONTA>(*value);
  return defaultValue;
}

// Layout: per entry the key, a type byte and the value; integers little-endian, texts
// length-prefixed, a font as its LOGFONTA bytes.
std::string PropertyBag::Serialize() const {
  std::string out;
  PutU32(out, static_cast<std::uint32_t>(entries_.size()));
  for (const auto& [key, value] : entries_) {
    PutText(out, key);
    // The type byte is the variant index, which Deserialize's cases read as 0 int32, 1 int16, 2
    // text, 3 font.
    out.push_back(static_cast<char>(value.index()));
    if (auto* i = std::get_if<std::int32_t>(&value)) {
      PutU32(out, static_cast<std::uint32_t>(*i));
    } else if (auto* b = std::get_if<std::int16_t>(&value)) {
      // The flag is sign-extended: -1 is written as FF FF FF FF, and case 1 narrows it back to -1.
      PutU32(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(*b)));
    } else if (auto* t = std::get_if<std::string>(&value)) {
      PutText(out, *t);
    } else {
      const LOGFONTA& font = std::get<LOGFONTA>(value);
      // The raw LOGFONTA bytes are written as a length-prefixed text.
      PutText(out, std::string(reinterpret_cast<const char*>(&font), sizeof(font)));
    }
  }
  return out;
}

std::optional<PropertyBag> PropertyBag::Deserialize(const std::string& bytes) {
  Reader reader(bytes);
  std::uint32_t count = 0;
  if (!reader.U32(count)) return std::nullopt;
  PropertyBag bag;
  for (std::uint32_t n = 0; n < count; ++n) {
    std::string key;
    unsigned char type = 0;
    if (!reader.Text(key) || !reader.Byte(type)) return std::nullopt;
    std::uint32_t number = 0;
    std::string text;
    switch (type) {
      case 0:
        if (!reader.U32(number)) return std::nullopt;
        bag.entries_.emplace_back(key, static_cast<std::int32_t>(number));
        break;
      case 1:
        if (!reader.U32(number)) return std::nullopt;
        bag.entries_.emplace_back(key,
                                  static_cast<std::int16_t>(static_cast<std::int32_t>(number)));
        break;
      case 2:
        if (!reader.Text(text)) return std::nullopt;
        bag.entries_.emplace_back(key, text);
        break;
      case 3: {
        // The length must match sizeof(LOGFONTA) exactly, so the memcpy below always fills the
        // whole struct.
        if (!reader.Text(text) || text.size() != sizeof(LOGFONTA)) return std::nullopt;
        LOGFONTA font;
        std::memcpy(&font, text.data(), sizeof(font));
        // Forces a terminator so that a corrupt face name still ends inside its array.
        font.lfFaceName[LF_FACESIZE - 1] = '\0';
        bag.entries_.emplace_back(key, font);
        break;
      }
      default:
        return std::nullopt;
    }
  }
  // Trailing bytes after the last entry reject the whole input.
  if (!reader.AtEnd()) return std::nullopt;
  return bag;
}

}  // namespace quillfence
