// Writes the binary seeds of the corpus with the guard's own encoders: mozLz4 files,
// connection settings, record entries and kept shortcut readings, as the tests make them.
//   seed_writer CORPUS_FOLDER
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/state_encoding.h"
#include "places/connection_settings.h"
#include "places/mozlz4.h"
#include "places/shortcut_source.h"

using namespace quillfence;

namespace {

// Folder named on the command line; main sets it before any Write, and each seed goes to
// root/target/name.
std::string root;

// Creates the target folder first, then writes in binary mode so no byte is changed on the way; a
// stream that is not good afterwards ends the program with exit code 1.
void Write(const std::string& target, const std::string& name, const std::string& bytes) {
  std::filesystem::create_directories(root + "/" + target);
  std::ofstream file(root + "/" + target + "/" + name, std::ios::binary);
  file << bytes;
  if (!file.good()) {
    std::fprintf(stderr, "cannot write %s/%s\n", target.c_str(), name.c_str());
    std::exit(1);
  }
}

// Puts a zero byte after each character and adds two zero bytes at the end: "ab" gives
// 'a',0,'b',0,0,0, six bytes.
std::string Utf16(const std::string& ascii) {
  std::string bytes;
  for (char c : ascii) bytes += std::string{c, '\0'};
  return bytes + std::string(2, '\0');
}

}  // namespace

// Takes exactly one argument, the corpus folder; any other count returns 2 before anything is
// written.
int main(int argc, char** argv) {
  if (argc != 2) return 2;
  root = argv[1];
  const std::string search =
      R"({"version":6,"engines":[{"id":"google@search.mozilla.orgdefault","_name":"Google",)"
      R"("_urls":[{"type":"text/html","template":"https://www.google.com/search?q={searchTerms}"}]},)"
      R"({"id":null,"_name":"Find","_loadPath":"[user]","_urls":[{"template":"https://find.example/?q={searchTerms}"}]}],)"
      R"("metaData":{"useSavedOrder":false,"defaultEngineId":"","current":"Find","hash":"abc"}})";
  // Three mozLz4 seeds: a search.json-like text, an empty text, and long runs of one byte, which
  // give the LZ4 block repeated matches.
  Write("mozlz4", "search_json", EncodeMozLz4(search));
  Write("mozlz4", "empty", EncodeMozLz4(""));
  Write("mozlz4", "repeats", EncodeMozLz4(std::string(3000, 'a') + "{}" + std::string(600, 'b')));

  ConnectionSettings proxy;
  proxy.version = 0x46;
  proxy.counter = 9;
  proxy.flags = ConnectionSettings::kDirect | ConnectionSettings::kProxy;
  proxy.proxy = "127.0.0.1:8080";
  proxy.bypass = "<local>";
  // Sets a proxy and a bypass list but leaves the auto-config URL and the tail empty.
  Write("connection", "proxy", EncodeConnectionSettings(proxy));
  ConnectionSettings pac;
  pac.counter = 2;
  // The raw 0x40 is a bit outside the named flags, and the 32-byte tail must come back unchanged
  // on a re-encode.
  pac.flags = ConnectionSettings::kPacUrl | ConnectionSettings::kAutoDetect | 0x40;
  pac.pacUrl = "http://wpad.example/proxy.pac";
  pac.tail = std::string("\x01\x00\x00\x00\xc0\xa8\x01\x02", 8) + std::string(24, '\0');
  Write("connection", "pac_and_tail", EncodeConnectionSettings(pac));

  PlaceState value;
  value.typed = TypedValue{1, Utf16("http://home.example/")};
  value.text = "http://home.example/";
  Write("record", "typed_value", EncodeState(Shape::kValue, value));
  // Written as it is, not through EncodeState, so the corpus also holds a plain-text entry.
  Write("record", "old_text", "http://old.example/");
  PlaceState list;
  list.items.push_back(
      {"ProxyEnable", "Proxy switch: on", TypedValue{4, std::string("\1\0\0\0", 4)}});
  list.items.push_back({"DefaultConnectionSettings", "Uses: direct", TypedValue{3, "\x46\0\0\0"}});
  // No typed value, so this item has its text alone.
  list.items.push_back({"old", "text alone", std::nullopt});
  Write("record", "meanings", EncodeState(Shape::kKeyed, list));
  PlaceState typed;
  typed.items.push_back({"1", "https://a.example/", TypedValue{1, Utf16("https://a.example/")}});
  typed.items.push_back({"2", "3", TypedValue{4, std::string("\3\0\0\0", 4)}});
  // "a" and "b" each carry their own two-byte terminator, and two more zero bytes close the list:
  // 4 + 4 + 2 = 10 bytes.
  typed.items.push_back(
      {"m", "a\nb", TypedValue{7, Utf16("a") + Utf16("b") + std::string(2, '\0')}});
  Write("record", "typed_list", EncodeState(Shape::kList, typed));
  PlaceState names;
  names.items.push_back({"{0000-1111}", "{0000-1111}"});
  Write("record", "names", EncodeState(Shape::kKeyed, names));
  // A count kept as decimal digits, for ParseStoredCount.
  Write("record", "count", "00000000000000000003");

  ShortcutSource::KnownLinks links;
  ShortcutSource::Known known;
  known.stamp.exists = true;
  known.stamp.size = 1523;
  known.stamp.writeTime = 133500000000000000ull;
  known.stamp.content = 77;
  known.readable = true;
  known.link.target = "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe";
  known.link.arguments = "--profile-directory=Default http://hijack.example/";
  known.link.icon = "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe,0";
  known.link.workingFolder = "C:\\Program Files\\Google\\Chrome\\Application";
  links["C:\\users\\Public\\Desktop\\Google Chrome.lnk"] = known;
  // The same reading is stored again as unreadable under a second path, so the file holds both
  // states.
  known.readable = false;
  links["C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Firefox.lnk"] = known;
  Write("kept_links", "two_links", EncodeKnownLinks(links));
  return 0;
}
