// The guard's INI databases: the parse that answers lookups for files in the plain form.
#include "fuzz_check.h"
#include "settings/ini_file.h"

using namespace quillfence;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const IniFile file = IniFile::FromBytes(std::string(fuzz::Bytes(data, size)), "fuzz.ini");
  const std::vector<std::string> sections = file.SectionNames();
  QF_REQUIRE(sections.size() <= size);
  std::size_t looked = 0;
  for (const std::string& section : sections) {
    for (const std::string& key : file.KeyNames(section)) {
      if (++looked > 64) return 0;
      // A value fits the caller's buffer, the platform's way: at most its size less one.
      for (const std::size_t buffer : {std::size_t{1}, std::size_t{3}, kIniBufferSize}) {
        QF_REQUIRE(file.Parsed(section, key, "default", buffer).size() < buffer);
      }
      QF_REQUIRE(file.Parsed(section, key, "", 0).empty());
    }
  }
  // A name the file does not hold gives the default.
  QF_REQUIRE(file.Parsed("\x01no such section", "key", "fallback") == "fallback");
  QF_REQUIRE(file.plain() == file.notPlainReason().empty());
  return 0;
}
