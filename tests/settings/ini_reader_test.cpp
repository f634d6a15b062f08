// Our INI reader against the platform's private-profile functions: seeded files, tricky
// and database-shaped, every lookup done both ways.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "settings/ini_file.h"
#include "support/sandbox.h"

namespace quillfence {
namespace {

using namespace std::string_literals;

// Keeps printable ASCII as it stands and writes every other byte as a backslash and two hex
// digits. The backslash itself is escaped too, so the output cannot be misread; for example "a\"
// becomes "a\5C". The array holds the two digits and snprintf's NUL.
std::string Hex(const std::string& bytes) {
  std::string out;
  char digits[4];
  for (unsigned char byte : bytes) {
    if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
      out += static_cast<char>(byte);
    } else {
      snprintf(digits, sizeof digits, "%02X", byte);
      out += std::string("\\") + digits;
    }
  }
  return out;
}

std::string PlatformRead(const std::string& path, const std::string& section,
                         const std::string& key, const std::string& defaultText,
                         std::size_t bufferSize) {
  // The buffer is filled with a filler byte, and only the length the call returns is kept. Nothing
  // past the returned count, filler or NUL, reaches the comparison.
  std::string buffer(bufferSize, '\x55');
  DWORD length =
      ::GetPrivateProfileStringA(section.c_str(), key.c_str(), defaultText.c_str(), buffer.data(),
                                 static_cast<DWORD>(bufferSize), path.c_str());
  return buffer.substr(0, length);
}

// Every random choice comes from one seeded mt19937, so the same seed gives the same files and
// lookups again.
class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  // Gives 0 to n-1 by taking a remainder, so n must be positive. Below(4), for example, gives 0,
  // 1, 2 or 3.
  int Below(int n) { return static_cast<int>(rng_() % static_cast<unsigned>(n)); }
  bool OneIn(int n) { return Below(n) == 0; }
  char PickChar(std::string_view set) {
    return set[static_cast<std::size_t>(Below(static_cast<int>(set.size())))];
  }
  std::string PickText(std::initializer_list<const char*> texts) {
    return std::string(texts.begin()[Below(static_cast<int>(texts.size()))]);
  }
  template <typename T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(static_cast<int>(N))];
  }

  // A name from a small pool, so that lookups, duplicates and case variants meet.
  std::string Name() {
    static const char* const kNames[] = {"Header", "Value", "Name",     "Data", "0",
                                         "1",      "12",    "a b",      "k",    "\xE9t\xE9",
                                         "x;y",    "Date",  "\xC9T\xC9"};
    std::string name = Pick(kNames);
    if (OneIn(4)) {
      for (char& c : name) {
        // Only ASCII letters are raised to capitals, so the bytes above 0x7f in the pool stay as
        // drawn.
        if (c >= 'a' && c <= 'z' && OneIn(2)) c = static_cast<char>(c - 'a' + 'A');
      }
    }
    return name;
  }

  std::string Blanks() {
    static const char* const kBlanks[] = {"", "", "", " ", "\t", "\x0b", "\x0c", "\x1a", "  \t"};
    return Pick(kBlanks);
  }

  // Text of a value: cipher-like bytes, quotes, blanks, now and then a NUL.
  std::string ValueText() {
    std::string text;
    // One value in four draws a length up to 299 and the rest up to 11. Most values are short,
    // while some run past the small buffers used in the lookups.
    int length = Below(4) == 0 ? Below(300) : Below(12);
    for (int i = 0; i < length; ++i) {
      // Kinds 0 to 4 give printable ASCII, 5 and 6 high bytes, 7 quote and bracket signs, and 8
      // blanks or control bytes. Kind 9 gives a NUL one time in six and printable ASCII otherwise.
      int kind = Below(10);
      if (kind < 5) {
        text += static_cast<char>(0x20 + Below(0x5f));
      } else if (kind < 7) {
        text += static_cast<char>(0x80 + Below(0x80));
      } else if (kind < 8) {
        text += PickChar("\"'=[];");
      } else if (kind < 9) {
        text += PickChar(" \t\x0b\x0c\x1a\x01\x1f");
      } else if (OneIn(6)) {
        text += '\0';
      } else {
        text += static_cast<char>(0x20 + Below(0x5f));
      }
    }
    if (OneIn(4)) {
      char quote = OneIn(2) ? '"' : '\'';
      // The closing sign is a double quote one time in five whatever the opening was, so a value
      // opened with a single quote can end unmatched.
      text = quote + text + (OneIn(5) ? '"' : quote);
    }
    return text;
  }

  std::string LineEnd() {
    // Three of the seven entries are CRLF, so the usual ending comes up most often, while lone CR,
    // lone LF and the doubled forms still appear.
    static const char* const kEnds[] = {"\r\n", "\r\n", "\r\n", "\n", "\r", "\r\r\n", "\n\r"};
    return Pick(kEnds);
  }

  // A file of every kind of line the rules speak of.
  std::string TrickyFile() {
    std::string file;
    // One file in twelve starts with one of three byte-order marks.
    if (OneIn(12)) file += PickText({"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"});
    int lines = Below(25);
    for (int i = 0; i < lines; ++i) {
      int kind = Below(12);
      std::string line;
      if (kind < 3) {
        line = Blanks() + "[" + Blanks() + Name() + Blanks() + "]" + Blanks();
        // The first ']' is the closing bracket, since no name or blank contains one. Text is
        // inserted just before it: either a stray "]x" or a NUL and a letter, built with the s
        // suffix so the NUL is kept.
        if (OneIn(6)) line.insert(line.find(']'), OneIn(2) ? "]x"s : "\0z"s);
        if (OneIn(8)) line += PickText({"]", "junk", "[y]"});
      } else if (kind < 4) {
        // A section header with no closing bracket.
        line = "[" + Name() + (OneIn(2) ? "" : Blanks());
      } else if (kind < 9) {
        line = Blanks() + Name() + Blanks() + "=" + Blanks() + ValueText() + Blanks();
        if (OneIn(10)) line = ";" + line;
        if (OneIn(15)) line = "#" + line;
      } else if (kind < 10) {
        // A key with no '=' on its line.
        line = Blanks() + Name() + Blanks();
      } else if (kind < 11) {
        line = "=" + ValueText();
      } else {
        line = Blanks();
      }
      file += line + LineEnd();
    }
    // Drops the last byte, which is always part of a line end. A final "\r\n" becomes "\r", and a
    // lone "\r" or "\n" vanishes.
    if (OneIn(3) && !file.empty()) file.pop_back();
    return file;
  }

  // What the database tool writes: the plain form, values quoted when they need it.
  std::string DatabaseFile() {
    // The bytes run from 1 to 255, so a value never holds a NUL. CR and LF become 'x', which keeps
    // each value on its own line.
    auto value = [this] {
      std::string text;
      int length = Below(40);
      for (int i = 0; i < length; ++i) {
        char c = static_cast<char>(1 + Below(255));
        if (c == '\r' || c == '\n') c = 'x';
        text += c;
      }
      // A value is wrapped in double quotes when it starts or ends with a blank, or when it is at
      // least two bytes long and starts and ends with the same quote sign.
      bool blankEnd = !text.empty() &&
                      (std::string(" \t\x0b\x0c\x1a").find(text.front()) != std::string::npos ||
                       std::string(" \t\x0b\x0c\x1a").find(text.back()) != std::string::npos);
      bool quotePair = text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
                       text.back() == text.front();
      return blankEnd || quotePair ? "\"" + text + "\"" : text;
    };
    // ListNumber states the number of numbered sections that follow, from 0 to 29.
    int count = Below(30);
    std::string file =
        "[Header]\r\nDate=2026-12-13\r\nListNumber=" + std::to_string(count) + "\r\n";
    for (int i = 0; i < count; ++i) {
      file +=
          "\r\n[" + std::to_string(i) + "]\r\nValue=" + value() + "\r\nName=" + value() + "\r\n";
      if (OneIn(2)) file += "Data=" + value() + "\r\n";
    }
    return file;
  }

  std::string LookupName(const std::string& name) {
    // One lookup name in eight is padded with blanks on either side.
    if (OneIn(8)) return Blanks() + name + Blanks();
    return name;
  }

 private:
  std::mt19937 rng_;
};

struct Tally {
  int files = 0;
  int plainFiles = 0;
  long lookups = 0;
  long differences = 0;
  std::vector<std::string> shown;

  void Compare(const std::string& what, const std::string& ours, const std::string& platform,
               const std::string& file, const std::string& lookup) {
    ++lookups;
    if (ours == platform) return;
    ++differences;
    // Only the first eight differences are kept in full, since each one copies the whole file as
    // hex.
    if (shown.size() < 8) {
      shown.push_back(what + " " + lookup + ": ours \"" + Hex(ours) + "\", platform \"" +
                      Hex(platform) + "\"\n  file \"" + Hex(file) + "\"");
    }
  }
};

unsigned Seed() {
  // An environment value overrides the fixed seed. Text that is not a number makes atoi give 0,
  // which is then used as the seed.
  if (const char* text = std::getenv("QF_INI_SEED")) return static_cast<unsigned>(std::atoi(text));
  return 20261213;
}

TEST(IniReader, GivesWhatThePlatformGivesForEveryLookup) {
  // The platform's answer depends on the ANSI code page, and the comparison is only made at 1252.
  if (::GetACP() != 1252) GTEST_SKIP() << "the platform is compared at code page 1252";
  test::TempDir dir;
  const unsigned seed = Seed();
  Generator gen(seed);
  Tally tally;
  const int kFiles = 400;
  for (int f = 0; f < kFiles; ++f) {
    // Every fourth file is shaped like the database tool's output, and each of those must load as
    // plain.
    const bool database = f % 4 == 0;
    std::string bytes = database ? gen.DatabaseFile() : gen.TrickyFile();
    // A new name for every file: the platform keeps recently read files.
    const std::string path = dir.File("f" + std::to_string(f) + ".ini");
    dir.Write("f" + std::to_string(f) + ".ini", bytes);
    IniFile file = IniFile::Load(path);
    ++tally.files;
    if (file.plain()) ++tally.plainFiles;
    if (database) {
      EXPECT_TRUE(file.plain()) << file.notPlainReason() << " in " << Hex(bytes);
    }
    // Files that start with a byte-order mark are left out of the rules-only comparison below.
    const bool bom = bytes.starts_with("\xEF\xBB\xBF") || bytes.starts_with("\xFF\xFE") ||
                     bytes.starts_with("\xFE\xFF");

    // Empty names are looked up too, alongside sections and keys that may be absent.
    std::vector<std::string> sections = {"Header", "0", "1", "missing", ""};
    std::vector<std::string> keys = {"Value", "Name", "Data", "Date", "ListNumber", "nokey", ""};
    for (int i = 0; i < 6; ++i) sections.push_back(gen.Name());
    for (int i = 0; i < 6; ++i) keys.push_back(gen.Name());
    // Names that only a comment-like line defines.
    for (int i = 0; i < 2; ++i) keys.push_back(";" + gen.Name());
    keys.push_back("#" + gen.Name());
    static const char* const kDefaults[] = {"n/a", "<none>", "", "'q'", "d  ", "\"\""};
    for (const std::string& section : sections) {
      for (const std::string& key : keys) {
        std::string s = gen.LookupName(section);
        std::string k = gen.LookupName(key);
        std::string defaultText = gen.Pick(kDefaults);
        // One lookup in three uses a buffer of 1 to 12 bytes, so cut-off results are compared as
        // well as whole ones.
        std::size_t size =
            gen.OneIn(3) ? static_cast<std::size_t>(1 + gen.Below(12)) : kIniBufferSize;
        std::string platform = PlatformRead(path, s, k, defaultText, size);
        std::string lookup = "[" + Hex(s) + "] " + Hex(k) + " default \"" + defaultText +
                             "\" buffer " + std::to_string(size);
        tally.Compare("reader", file.Get(s, k, defaultText, size), platform, bytes, lookup);
        // The rules on their own, also where the reader would hand over to the platform;
        // a byte-order mark changes the encoding, which the rules leave to the platform.
        if (!bom)
          tally.Compare("rules", file.Parsed(s, k, defaultText, size), platform, bytes, lookup);
      }
    }
  }
  std::printf("ini reader: seed %u, %d files (%d plain), %ld lookups, %ld differences\n", seed,
              tally.files, tally.plainFiles, tally.lookups, tally.differences);
  // Counting and then listing the kept messages gives one total check, plus the first eight cases
  // in readable form.
  EXPECT_EQ(tally.differences, 0);
  for (const std::string& shown : tally.shown) ADD_FAILURE() << shown;
}

TEST(IniReader, MissingFileGivesTheDefaultAndDatabaseFileIsPlain) {
  test::TempDir dir;
  IniFile missing = IniFile::Load(dir.File("none.ini"));
  // A file that does not exist answers every lookup with the default given.
  EXPECT_EQ(missing.Get("Header", "ListNumber", "0"), "0");
  EXPECT_EQ(missing.Get("0", "Value", "n/a"), "n/a");

  dir.Write("db.ini", "[Header]\r\nDate=d\r\nListNumber=2\r\n\r\n[0]\r\nValue=\" a \"\r\n");
  IniFile db = IniFile::Load(dir.File("db.ini"));
  EXPECT_TRUE(db.plain()) << db.notPlainReason();
  // The quotes around a value with blanks at its ends are removed, and the blanks inside them are
  // kept.
  EXPECT_EQ(db.Get("0", "Value", "n/a"), " a ");
  EXPECT_EQ(db.Get("1", "Value", "n/a"), "n/a");
  EXPECT_EQ(db.SectionNames(), (std::vector<std::string>{"Header", "0"}));
  // The section name is matched regardless of case, and key names come back as the file spells
  // them, in file order.
  EXPECT_EQ(db.KeyNames("header"), (std::vector<std::string>{"Date", "ListNumber"}));
}

}  // namespace
}  // namespace quillfence
