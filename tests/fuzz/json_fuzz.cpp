// The one JSON reader under every profile file, manifest and policy text: its leniency
// (comments, a byte order mark, commas before a closing bracket) and its caps.
#include <vector>

#include "fuzz_check.h"
#include "places/json_text.h"

using namespace quillfence;

namespace {

constexpr JsonLimits kLimits{1u << 16, 12, 0, 0};

// Keeps the nesting it is told of and checks it against the cap at every step.
class Nesting final : public JsonEvents {
 public:
  bool null() override { return Value(); }
  bool boolean(bool) override { return Value(); }
  bool number_integer(number_integer_t) override { return Value(); }
  bool number_unsigned(number_unsigned_t) override { return Value(); }
  bool number_float(number_float_t, const string_t&) override { return Value(); }
  bool string(string_t&) override { return Value(); }
  bool binary(binary_t&) override { return Value(); }
  bool key(string_t&) override { return true; }
  bool start_object(std::size_t) override { return Open('}'); }
  bool end_object() override { return Close('}'); }
  bool start_array(std::size_t) override { return Open(']'); }
  bool end_array() override { return Close(']'); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override {
    broken = true;
    return false;
  }

  std::vector<char> open;
  std::size_t values = 0;
  bool broken = false;

 private:
  bool Value() {
    ++values;
    return true;
  }
  bool Open(char close) {
    open.push_back(close);
    QF_REQUIRE(open.size() <= kLimits.maxDepth);
    return true;
  }
  bool Close(char close) {
    QF_REQUIRE(!open.empty() && open.back() == close);
    open.pop_back();
    return Value();
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::Bytes(data, size);
  Nesting events;
  const bool read = ReadJson(text, kLimits, events);
  if (text.size() > kLimits.maxBytes) QF_REQUIRE(!read && events.values == 0);
  // A text read is one whole value: everything opened was closed, and no error came.
  if (read) QF_REQUIRE(events.open.empty() && events.values > 0 && !events.broken);
  return 0;
}
