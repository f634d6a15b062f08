// The record's own encoding of a place's state: length-prefixed fields, with a value's
// type and bytes where they are known. Text in, text out; the record enciphers and stores
// it.
#include "engine/state_encoding.h"

#include <algorithm>
#include <charconv>

namespace quillfence {
namespace {

void AppendField(std::string& out, const std::string& field) {
  out += std::to_string(field.size());
  out += ':';
  out += field;
}

// Starts the record's form of a value read with its type. A text never starts with a NUL
// (a string value ends at its first, a list of strings shows them as line ends), so an
// entry that holds only a text, as an earlier build wrote it, never reads as one.
constexpr char kTypedMark[] = "\0T";

bool ReadField(const std::string& text, std::size_t& pos, std::string& field) {
  std::size_t colon = text.find(':', pos);
  if (colon == std::string::npos || colon == pos || colon - pos > 10) return false;
  std::size_t length = 0;
  auto [end, error] = std::from_chars(text.data() + pos, text.data() + colon, length);
  if (error != std::errc() || end != text.data() + colon) return false;
  if (length > text.size() - colon - 1) return false;
  field = text.substr(colon + 1, length);
  pos = colon + 1 + length;
  return true;
}

// A list's items by name and text, as earlier builds wrote it; by name and value (the
// text is what the value reads as); and by name, text and value, for items whose text is
// not what their value reads as (connection settings decoded).
constexpr char kListMark[] = "L";
constexpr char kTypedListMark[] = "T";
constexpr char kMeaningListMark[] = "M";

// A value with its type: the type (decimal) and the bytes; one known by its text alone (an
// entry of an earlier build's record), an empty type and the text.
void AppendValue(std::string& out, const std::optional<TypedValue>& typed,
                 const std::string& text) {
  AppendField(out, typed ? std::to_string(typed->type) : std::string());
  AppendField(out, typed ? typed->bytes : text);
}

bool ReadValue(const std::string& in, std::size_t& pos, std::optional<TypedValue>& typed,
               std::string& text) {
  std::string type;
  std::string data;
  if (!ReadField(in, pos, type) || !ReadField(in, pos, data)) return false;
  if (type.empty()) {
    typed.reset();
    text = std::move(data);
    return true;
  }
  TypedValue value;
  auto [end, error] = std::from_chars(type.data(), type.data() + type.size(), value.type);
  if (error != std::errc() || end != type.data() + type.size()) return false;
  value.bytes = std::move(data);
  text = TypedValueText(value);
  typed = std::move(value);
  return true;
}

}  // namespace

std::string EncodeState(Shape shape, const PlaceState& state) {
  if (shape == Shape::kValue) {
    if (!state.typed) return state.text;
    std::string text(kTypedMark, sizeof kTypedMark - 1);
    AppendValue(text, state.typed, state.text);
    return text;
  }
  const bool typed = std::any_of(state.items.begin(), state.items.end(),
                                 [](const NamedValue& item) { return item.typed.has_value(); });
  const bool meanings =
      typed && std::any_of(state.items.begin(), state.items.end(), [](const NamedValue& item) {
        return item.typed && item.text != TypedValueText(*item.typed);
      });
  std::string text = meanings ? kMeaningListMark : typed ? kTypedListMark : kListMark;
  for (const NamedValue& item : state.items) {
    AppendField(text, item.name);
    if (meanings) AppendField(text, item.text);
    if (typed) {
      AppendValue(text, item.typed, item.text);
    } else {
      AppendField(text, item.text);
    }
  }
  return text;
}

std::optional<PlaceState> DecodeState(Shape shape, const std::string& text) {
  PlaceState state;
  if (shape == Shape::kValue) {
    if (text.compare(0, sizeof kTypedMark - 1, kTypedMark, sizeof kTypedMark - 1) != 0) {
      // Written by an earlier build: the text alone.
      state.text = text;
      return state;
    }
    std::size_t pos = sizeof kTypedMark - 1;
    // The mark is written only before a type: an entry that has none there is not one the
    // guard wrote, and its text (which starts with a NUL) would not read back once saved.
    if (!ReadValue(text, pos, state.typed, state.text) || pos != text.size() || !state.typed) {
      return std::nullopt;
    }
    return state;
  }
  if (text.empty() ||
      (text[0] != kListMark[0] && text[0] != kTypedListMark[0] && text[0] != kMeaningListMark[0])) {
    return std::nullopt;
  }
  const bool meanings = text[0] == kMeaningListMark[0];
  const bool typed = meanings || text[0] == kTypedListMark[0];
  std::size_t pos = 1;
  while (pos < text.size()) {
    NamedValue item;
    std::string meaning;
    if (!ReadField(text, pos, item.name) || (meanings && !ReadField(text, pos, meaning)) ||
        !(typed ? ReadValue(text, pos, item.typed, item.text) : ReadField(text, pos, item.text))) {
      return std::nullopt;
    }
    if (meanings) item.text = std::move(meaning);
    state.items.push_back(std::move(item));
  }
  return state;
}

}  // namespace quillfence
