// The hosts file: its encodings, its lines by host name, and the edit an undo makes.
#include <set>

#include "fuzz_check.h"
#include "places/hosts_text.h"

using namespace quillfence;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(fuzz::Bytes(data, size));
  const std::string text = HostsText(bytes);
  const std::vector<NamedValue> entries = HostsEntries(text);
  std::set<std::string> names;
  for (const NamedValue& entry : entries) {
    // One entry a name, in lower case, with at least one line.
    QF_REQUIRE(names.insert(entry.name).second);
    for (char c : entry.name) QF_REQUIRE(!(c >= 'A' && c <= 'Z'));
    QF_REQUIRE(!entry.name.empty() && !entry.text.empty());
  }
  // Putting back a name's lines as they are now changes nothing.
  const std::vector<std::string> lines = SplitHostsLines(text);
  for (std::size_t i = 0; i < entries.size() && i < 4; ++i) {
    std::vector<std::string> edited = lines;
    QF_REQUIRE(!PutBackHost(edited, entries[i].name, entries[i].text));
    QF_REQUIRE(edited == lines);
  }
  // A text encoded as it was found reads back as the same text.
  const HostsEncoding encoding = HostsEncodingOf(bytes);
  if (encoding != HostsEncoding::kPlain && encoding != HostsEncoding::kUtf16Le) {
    QF_REQUIRE(HostsText(EncodeHosts(text, encoding)) == text);
  }
  return 0;
}
