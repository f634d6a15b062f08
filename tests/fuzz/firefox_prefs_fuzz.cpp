// Firefox's prefs.js and user.js: user_pref("name", value); statements among comments, and
// the line edits an undo makes.
#include <algorithm>

#include "fuzz_check.h"
#include "places/firefox_prefs.h"

using namespace quillfence;

namespace {

const std::vector<std::string> kWanted = {"browser.startup.homepage", "browser.startup.page",
                                          "browser.newtabpage.enabled", "network.proxy.type"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::Bytes(data, size);
  const std::vector<PrefStatement> statements = ParsePrefs(text, kWanted);
  std::size_t last = 0;
  for (const PrefStatement& statement : statements) {
    // Statements lie inside the text, in its order, and only wanted ones are kept.
    QF_REQUIRE(statement.begin <= statement.end && statement.end <= text.size());
    QF_REQUIRE(statement.begin >= last);
    last = statement.end;
    QF_REQUIRE(std::find(kWanted.begin(), kWanted.end(), statement.name) != kWanted.end());
  }
  // An undo's edits: the value set is the one read back; a pref taken out is gone.
  const std::string& name = kWanted[size % kWanted.size()];
  const std::string value = "http://example.com/\"quoted\"\\";
  const std::string with = WithPref(text, name, PrefType::kString, value);
  const std::vector<PrefStatement> after = ParsePrefs(with, kWanted);
  const PrefStatement* set = LastPref(after, name);
  QF_REQUIRE(set && set->type == PrefType::kString && set->value == value);
  QF_REQUIRE(LastPref(ParsePrefs(WithoutPref(text, name), kWanted), name) == nullptr);
  return 0;
}
