// The stored record's entries once deciphered: a value's type and bytes, a list's items,
// and the counts of the counted lists.
#include "engine/state_encoding.h"
#include "engine/stored_count.h"
#include "fuzz_check.h"

using namespace quillfence;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(fuzz::Bytes(data, size));
  for (const Shape shape : {Shape::kValue, Shape::kKeyed, Shape::kList}) {
    const std::optional<PlaceState> state = DecodeState(shape, text);
    if (!state) continue;
    // What is read encodes to an entry that reads as the same state.
    const std::string again = EncodeState(shape, *state);
    const std::optional<PlaceState> reread = DecodeState(shape, again);
    QF_REQUIRE(reread && *reread == *state);
    QF_REQUIRE(EncodeState(shape, *reread) == again);
    // Items are parts of the entry: never more of them than its bytes.
    QF_REQUIRE(state->items.size() <= text.size());
    // Every type has a name the alert can show.
    if (state->typed) QF_REQUIRE(!TypeName(state->typed->type).empty());
    for (const NamedValue& item : state->items) {
      if (item.typed) QF_REQUIRE(!TypeName(item.typed->type).empty());
    }
  }
  const std::int32_t count = ParseStoredCount(text);
  QF_REQUIRE(count >= 0 && count <= kMaxStoredEntries);
  QF_REQUIRE(ParseStoredCount(text, 7) <= 7);
  return 0;
}
