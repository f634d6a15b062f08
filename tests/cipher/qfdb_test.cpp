// The database tool, run as the real program from the test program's folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "build_settings.h"
#include "cipher/clsCryptAPI2.h"
#include "settings/ini_file.h"
#include "support/sandbox.h"
#include "win/unique.h"

namespace quillfence {
namespace {

using test::TempDir;

// exitCode keeps its preset when the process could not be started.
struct RunResult {
  DWORD exitCode = 0xdeadbeef;
  std::string out;
  std::string err;
};

// The folder of the running test program, cut at the last slash or backslash; qfdb.exe is expected
// there.
std::string ExeDir() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string full(path, n);
  return full.substr(0, full.find_last_of("\\/"));
}

// The whole file as raw bytes; a missing file reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool FileExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Runs qfdb with the arguments, its output caught in files of dir.
RunResult RunQfdb(const TempDir& dir, const std::vector<std::string>& args) {
  // Counts runs across the whole process, so every run gets new output files and never overwrites
  // an earlier run's output in the same folder.
  static int run = 0;
  ++run;
  std::string outPath = dir.File("run" + std::to_string(run) + ".out");
  std::string errPath = dir.File("run" + std::to_string(run) + ".err");
  // Inheritable handles, passed with bInheritHandle TRUE below, so the child writes its standard
  // output and error straight into these files.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  RunResult result;
  {
    UniqueHandle out(CreateFileA(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                 CREATE_ALWAYS, 0, nullptr));
    UniqueHandle err(CreateFileA(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                 CREATE_ALWAYS, 0, nullptr));
    // Built piece by piece: GCC 12 warns wrongly about "literal" + std::string here.
    std::string command = "\"";
    command += ExeDir();
    command += "\\qfdb.exe\"";
    for (const std::string& arg : args) {
      command += " \"";
      command += arg;
      command += "\"";
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out.get();
    startup.hStdError = err.get();
    PROCESS_INFORMATION process{};
    // CreateProcessA may write into the command line, so it gets the string's writable buffer.
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
      ADD_FAILURE() << "cannot start " << command << ": error " << GetLastError();
      return result;
    }
    UniqueHandle processHandle(process.hProcess);
    UniqueHandle threadHandle(process.hThread);
    // Waits at most a minute; a run that times out fails here, and the exit code read after it is
    // the still-running code, so the exit checks fail too.
    EXPECT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0) << command;
    GetExitCodeProcess(process.hProcess, &result.exitCode);
  }
  result.out = ReadFile(outPath);
  result.err = ReadFile(errPath);
  return result;
}

// What an INI value can hold and give back unchanged through GetPrivateProfileStringA.
bool Storable(const std::string& stored) {
  auto stripped = [](char c) {
    return std::string(" \t\n\v\f\r\x1a").find(c) != std::string::npos;
  };
  // A CR, LF or NUL anywhere would split or cut the value.
  if (stored.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) return false;
  if (stored.empty()) return true;
  // A character that stripping would remove at either end, 0x1a included.
  if (stripped(stored.front()) || stripped(stored.back())) return false;
  // A value enclosed in matching quotes would lose them when read.
  return !((stored.front() == '"' || stored.front() == '\'') && stored.back() == stored.front());
}

class Qfdb : public ::testing::Test {
 protected:
  // One cipher session for the whole suite, started before any test calls Encrypt.
  static void SetUpTestSuite() { cipher_.SessionStart(); }
  static std::string Encrypt(const std::string& text) {
    return cipher_.EncryptString(text, build::kDatabasePassword);
  }
  // The first short text (one or two characters that a source line may hold) whose cipher
  // text has the property.
  static std::string FindPlain(const std::function<bool(const std::string&)>& property) {
    std::vector<char> alphabet;
    // The candidates are printable ASCII without the space, then 0xa0 to 0xff.
    for (int c = 0x21; c < 0x7f; ++c) alphabet.push_back(static_cast<char>(c));
    for (int c = 0xa0; c < 0x100; ++c) alphabet.push_back(static_cast<char>(c));
    for (char a : alphabet) {
      // '#' is never used as the first character, since a source line that begins with '#' is a
      // comment.
      if (a == '#') continue;
      if (property(Encrypt(std::string(1, a)))) return std::string(1, a);
      for (char b : alphabet) {
        std::string text{a, b};
        if (property(Encrypt(text))) return text;
      }
    }
    ADD_FAILURE() << "no short text has the property";
    return "x";
  }
  // A text of letters of the given length whose cipher text an INI value can hold.
  static std::string StorableText(size_t length) {
    std::string text;
    while (text.size() < length) {
      char c = 'a';
      while (c <= 'z' && !Storable(Encrypt(text + c))) ++c;
      if (c > 'z') {
        ADD_FAILURE() << "no letter fits at " << text.size();
        break;
      }
      text += c;
    }
    return text;
  }
  // The guard's own way of reading a database value.
  static std::string GuardRead(const std::string& file, const std::string& section,
                               const std::string& key) {
    // Reads the way the guard does; the "n/a" default tells a missing key from an empty value.
    IniFile ini = IniFile::Load(file);
    EXPECT_TRUE(ini.plain()) << ini.notPlainReason();
    return ini.Get(section, key, "n/a");
  }

  static clsCryptAPI2 cipher_;
  TempDir dir_;
};

clsCryptAPI2 Qfdb::cipher_;

// A source with everything the format allows; its listing is the canonical form.
const char kSource[] =
    "# comment line\r\n"
    "\n"
    "Date:   2026-12-13 (test)  \r\n"
    "   \t \n"
    "http://www.example.test/search.php?q=1&a=b;c\tQuick Finder\tcomes with a toolbar\n"
    "http://start.example.test/\t\"Start\" Page =1=\t\n"
    "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}\tNavi \xc3\xa9l\xc3\xa8ve BHO\r\n"
    "  leading blanks kept\t#not a comment\t'quoted'\n";
// What list prints for kSource: comment and blank lines dropped, the Date line trimmed and
// single-spaced, CRLF turned into LF, a trailing empty data field kept, and leading blanks and '#'
// inside fields kept.
const char kListing[] =
    "Date: 2026-12-13 (test)\n"
    "http://www.example.test/search.php?q=1&a=b;c\tQuick Finder\tcomes with a toolbar\n"
    "http://start.example.test/\t\"Start\" Page =1=\t\n"
    "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}\tNavi \xc3\xa9l\xc3\xa8ve BHO\n"
    "  leading blanks kept\t#not a comment\t'quoted'\n";

TEST_F(Qfdb, CompileListCompileRoundTrip) {
  dir_.Write("source.txt", kSource);
  RunResult compiled = RunQfdb(dir_, {"compile", dir_.File("source.txt"), dir_.File("db.ini")});
  ASSERT_EQ(compiled.exitCode, 0u) << compiled.err;
  EXPECT_EQ(compiled.err, "");
  // A leftover .partial file would mean the output was not finished or not cleaned up.
  EXPECT_FALSE(FileExists(dir_.File("db.ini.partial")));
  // The database password must never appear in the output.
  EXPECT_EQ(compiled.out.find(build::kDatabasePassword), std::string::npos);

  // Read back the way the guard reads it: plain header, enciphered entries.
  const std::string db = dir_.File("db.ini");
  EXPECT_EQ(GuardRead(db, "Header", "Date"), "2026-12-13 (test)");
  // Four entries, held in sections 0 to 3, so section 4 does not exist.
  EXPECT_EQ(GuardRead(db, "Header", "ListNumber"), "4");
  EXPECT_EQ(GuardRead(db, "0", "Value"), Encrypt("http://www.example.test/search.php?q=1&a=b;c"));
  EXPECT_EQ(GuardRead(db, "2", "Name"), Encrypt("Navi \xc3\xa9l\xc3\xa8ve BHO"));
  EXPECT_EQ(GuardRead(db, "2", "Data"), "n/a");  // no data given: no key
  EXPECT_EQ(GuardRead(db, "1", "Data"), "");     // empty data given
  EXPECT_EQ(GuardRead(db, "4", "Value"), "n/a");

  RunResult listed = RunQfdb(dir_, {"list", db});
  ASSERT_EQ(listed.exitCode, 0u) << listed.err;
  EXPECT_EQ(listed.out, kListing);

  dir_.Write("listing.txt", listed.out);
  RunResult again = RunQfdb(dir_, {"compile", dir_.File("listing.txt"), dir_.File("again.ini")});
  ASSERT_EQ(again.exitCode, 0u) << again.err;
  // Compiling the listing again gives a byte-identical database, so the listing loses nothing.
  EXPECT_EQ(ReadFile(dir_.File("again.ini")), ReadFile(db));

  RunResult verified = RunQfdb(dir_, {"verify", db});
  EXPECT_EQ(verified.exitCode, 0u) << verified.err;
  EXPECT_NE(verified.out.find("4 entries, OK"), std::string::npos) << verified.out;

  // A source written in the Western code page is enciphered as it stands, as always; the
  // guard reads such deciphered text as Windows-1252.
  std::string western = kSource;
  // The seven bytes of the word become its five single-byte Western characters.
  western.replace(western.find("\xc3\xa9l\xc3\xa8ve"), 7, "\xe9l\xe8ve");
  dir_.Write("western.txt", western);
  RunResult fromWestern =
      RunQfdb(dir_, {"compile", dir_.File("western.txt"), dir_.File("western.ini")});
  ASSERT_EQ(fromWestern.exitCode, 0u) << fromWestern.err;
  EXPECT_EQ(GuardRead(dir_.File("western.ini"), "2", "Name"), Encrypt("Navi \xe9l\xe8ve BHO"));
  RunResult westernListed = RunQfdb(dir_, {"list", dir_.File("western.ini")});
  // The listing matches kListing, whose word is in UTF-8 bytes, so list prints the Western text as
  // UTF-8.
  EXPECT_EQ(westernListed.out, kListing);
}

TEST_F(Qfdb, LongestValueTheGuardCanReadIsAcceptedAndOneMoreIsRefused) {
  // Letters chosen so that their cipher text is storable, leaving length as the only reason to
  // refuse.
  std::string longest = StorableText(254);
  std::string tooLong = StorableText(255);
  dir_.Write("ok.txt", longest + "\tname\n");
  RunResult ok = RunQfdb(dir_, {"compile", dir_.File("ok.txt"), dir_.File("ok.ini")});
  ASSERT_EQ(ok.exitCode, 0u) << ok.err;
  EXPECT_EQ(
      cipher_.DecryptString(GuardRead(dir_.File("ok.ini"), "0", "Value"), build::kDatabasePassword),
      longest);

  dir_.Write("long.txt", "Date: d\nv\tn\n" + tooLong + "\tname\n");
  RunResult refused = RunQfdb(dir_, {"compile", dir_.File("long.txt"), dir_.File("long.ini")});
  EXPECT_EQ(refused.exitCode, 1u);
  EXPECT_NE(refused.err.find("line 3: the cipher text of the Value is 255 characters long"),
            std::string::npos)
      << refused.err;
  // A refused compile leaves no database behind.
  EXPECT_FALSE(FileExists(dir_.File("long.ini")));
}

// Blanks or a pair of quotes at the ends of a cipher text go inside one more pair of
// quotes, which the guard's reader takes off again.
TEST_F(Qfdb, CompileQuotesCipherTextsWhoseEndsAnIniValueWouldLose) {
  // Each property picks a plain text whose cipher text an INI value would lose at its ends; field
  // says where that text goes.
  struct Case {
    std::function<bool(const std::string&)> property;
    int field;  // 0 value, 1 name, 2 data
  } cases[] = {
      /* 0 */ {[](const std::string& s) { return s.front() == ' '; }, 0},
      /* 1 */ {[](const std::string& s) { return s.front() == '\t'; }, 1},
      /* 2 */ {[](const std::string& s) { return s.back() == ' '; }, 2},
      /* 3 */ {[](const std::string& s) { return s.back() == '\x1a'; }, 0},
      /* 4 */
      {[](const std::string& s) { return s.size() >= 2 && s.front() == '"' && s.back() == '"'; },
       1},
      /* 5 */
      {[](const std::string& s) { return s.size() == 2 && s[0] == '\'' && s[1] == '\''; }, 2},
  };
  static const char* kFieldNames[] = {"Value", "Name", "Data"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    std::string odd = FindPlain(cases[i].property);
    std::string fields[] = {"http://example.test/", "Some Name", "some data"};
    fields[cases[i].field] = odd;
    std::string name = "quoted" + std::to_string(i);
    dir_.Write(name + ".txt", "Date: 2026-12-13\n" + fields[0] + "\t" + fields[1] + "\t" +
                                  fields[2] + "\nhttp://ok.test/\tFine\n");
    RunResult run = RunQfdb(dir_, {"compile", dir_.File(name + ".txt"), dir_.File(name + ".ini")});
    ASSERT_EQ(run.exitCode, 0u) << run.err;
    // The guard's reader removes the added quotes and returns the exact cipher text.
    EXPECT_EQ(GuardRead(dir_.File(name + ".ini"), "0", kFieldNames[cases[i].field]), Encrypt(odd))
        << "case " << i;
    RunResult verified = RunQfdb(dir_, {"verify", dir_.File(name + ".ini")});
    EXPECT_EQ(verified.exitCode, 0u) << verified.err;
  }
}

// Only a line break or NUL in the cipher text cannot be stored; the message names the
// position and the plain characters that encipher to them there.
TEST_F(Qfdb, CompileRefusesLineBreaksAndNulNamingWhatToAvoid) {
  auto has = [](char c) {
    return [c](const std::string& s) { return s.find(c) != std::string::npos; };
  };
  struct Case {
    std::function<bool(const std::string&)> property;
    char impossible;
    int field;
    const char* what;
  } cases[] = {
      /* 0 */ {has('\n'), '\n', 0, "to a line feed"},
      /* 1 */ {has('\r'), '\r', 1, "to a carriage return"},
      /* 2 */ {has('\0'), '\0', 2, "to a NUL"},
  };
  static const char* kFieldNames[] = {"Value", "Name", "Data"};
  // Enciphering eight NULs yields the bytes each plain byte is combined with at positions 0 to 7;
  // FindPlain's texts have at most two characters, so position `at` is covered.
  const std::string stream = Encrypt(std::string(8, '\0'));
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    std::string bad = FindPlain(cases[i].property);
    // Zero-based position of the forbidden byte; the message counts from 1, hence at + 1.
    std::size_t at = Encrypt(bad).find(cases[i].impossible);
    std::string fields[] = {"http://example.test/", "Some Name", "some data"};
    fields[cases[i].field] = bad;
    std::string name = "case" + std::to_string(i);
    dir_.Write(name + ".txt", "Date: 2026-12-13\n# bad entry follows\n" + fields[0] + "\t" +
                                  fields[1] + "\t" + fields[2] + "\nhttp://ok.test/\tFine\n");
    // An earlier database at the target stays as it was.
    if (i == 0) dir_.Write(name + ".ini", "earlier");
    RunResult run = RunQfdb(dir_, {"compile", dir_.File(name + ".txt"), dir_.File(name + ".ini")});
    EXPECT_EQ(run.exitCode, 1u);
    std::string expected = std::string("line 3: the cipher text of the ") +
                           kFieldNames[cases[i].field] + " enciphers character " +
                           std::to_string(at + 1) + " ";
    EXPECT_NE(run.err.find(expected), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(cases[i].what), std::string::npos) << run.err;
    // The three plain characters named are exactly those whose cipher byte there is CR,
    // LF or NUL.
    for (char impossible : {'\0', '\r', '\n'}) {
      // The plain byte that enciphers to the forbidden byte c at this position is stream[at] ^ c;
      // if the stream byte were 0x41, LF (0x0A) would come from 0x4B, shown as 'K'.
      auto plain = static_cast<unsigned char>(stream[at] ^ impossible);
      char shown[8];
      // Printable characters other than the space are shown in quotes, the space as ' ', and
      // everything else in hex.
      if (plain > 0x20 && plain < 0x7f) {
        std::snprintf(shown, sizeof shown, "'%c'", plain);
      } else if (plain == ' ') {
        std::snprintf(shown, sizeof shown, "' '");
      } else {
        std::snprintf(shown, sizeof shown, "0x%02X", plain);
      }
      EXPECT_NE(run.err.find(std::string("avoid the plain characters")), std::string::npos);
      // Searched only after "avoid", so a match in the earlier part of the message does not count.
      EXPECT_NE(run.err.find(shown, run.err.find("avoid")), std::string::npos)
          << shown << " in " << run.err;
    }
    if (i == 0) {
      EXPECT_EQ(ReadFile(dir_.File(name + ".ini")), "earlier");
    } else {
      EXPECT_FALSE(FileExists(dir_.File(name + ".ini")));
    }
    // Failed or not, no .partial file may be left behind.
    EXPECT_FALSE(FileExists(dir_.File(name + ".ini.partial")));
  }
}

// Thousands of generated names, none refused, every one read back exactly as the guard
// reads it.
TEST_F(Qfdb, TenThousandGeneratedNamesCompileAndReadBack) {
  constexpr int kCount = 10000;
  std::string source = "Date: 2026-12-13\n";
  for (int i = 1; i <= kCount; ++i) {
    source += "http://spy.example/\tSpy " + std::to_string(i) + "\n";
  }
  dir_.Write("many.txt", source);
  RunResult run = RunQfdb(dir_, {"compile", dir_.File("many.txt"), dir_.File("many.ini")});
  ASSERT_EQ(run.exitCode, 0u) << run.err.substr(0, 2000);
  IniFile ini = IniFile::Load(dir_.File("many.ini"));
  ASSERT_TRUE(ini.plain()) << ini.notPlainReason();
  EXPECT_EQ(ini.Get("Header", "ListNumber", "0"), std::to_string(kCount));
  int wrong = 0;
  for (int i = 0; i < kCount; ++i) {
    std::string section = std::to_string(i);
    std::string name =
        cipher_.DecryptString(ini.Get(section, "Name", "n/a"), build::kDatabasePassword);
    std::string value =
        cipher_.DecryptString(ini.Get(section, "Value", "n/a"), build::kDatabasePassword);
    // Sections count from 0 and names from 1, so section i holds "Spy i+1".
    if (name != "Spy " + std::to_string(i + 1) || value != "http://spy.example/") {
      // Only the first five wrong entries are reported, so ten thousand failures do not flood the
      // log.
      if (++wrong <= 5) ADD_FAILURE() << "entry " << i << " reads back as " << name;
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(Qfdb, CompileRefusesMalformedSources) {
  struct Case {
    std::string source;
    const char* message;
  } cases[] = {
      /* 0 */ {"Date: x\nonly one field\n", "line 2: expected value<TAB>name"},
      /* 1 */
      {"a\tb\tc\td\n",
       "line 1: expected value<TAB>name or value<TAB>name<TAB>data, "
       "found 4"},
      /* 2 */ {"v\tn\n\tname\n", "line 2: the value is empty"},
      /* 3 */ {"value\t\tdata\n", "line 1: the name is empty"},
      /* 4 */ {"v\tn\nDate: late\n", "line 2: the Date line must come before the first entry"},
      /* 5 */ {"Date: a\nDate: b\n", "line 2: a second Date line"},
      /* 6 */ {"Date: \t \n", "line 1: the Date line has no text"},
      /* 7 */ {"v\tn\x01\n", "line 1: the name holds a control character"},
      /* 8 */ {"v\rx\tn\n", "line 1: the value holds a control character"},
      /* 9 */ {std::string("v\tn\td\0\n", 7), "line 1: the data holds a control"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    std::string name = "malformed" + std::to_string(i);
    dir_.Write(name + ".txt", cases[i].source);
    RunResult run = RunQfdb(dir_, {"compile", dir_.File(name + ".txt"), dir_.File(name + ".ini")});
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_NE(run.err.find(cases[i].message), std::string::npos) << run.err;
    EXPECT_FALSE(FileExists(dir_.File(name + ".ini")));
  }

  // A source that cannot be read is a plain error (exit 1), not a usage error.
  RunResult missing = RunQfdb(dir_, {"compile", dir_.File("nothing.txt"), dir_.File("n.ini")});
  EXPECT_EQ(missing.exitCode, 1u);
  EXPECT_NE(missing.err.find("cannot read"), std::string::npos) << missing.err;
  // A missing or extra argument, or an unknown command, exits with 2 and prints the usage text.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {}, {"compile", "a.txt"}, {"list"}, {"verify", "a", "b"}, {"frobnicate", "x"}}) {
    RunResult usage = RunQfdb(dir_, args);
    EXPECT_EQ(usage.exitCode, 2u) << args.size();
    EXPECT_NE(usage.err.find("usage:"), std::string::npos) << usage.err;
  }
}

// Replaces the first occurrence of from, which must be there.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Removes the line that starts with prefix after the section header.
std::string DropLine(const std::string& text, const std::string& section,
                     const std::string& prefix) {
  size_t start = text.find(section + "\r\n");
  size_t line = text.find("\r\n" + prefix, start) + 2;
  size_t end = text.find("\r\n", line) + 2;
  return text.substr(0, line) + text.substr(end);
}

TEST_F(Qfdb, VerifyAndListRejectDamagedFiles) {
  dir_.Write("good.txt",
             "Date: 2026-12-13\nhttp://a.test/\tA\tdata a\nhttp://b.test/\tB\n"
             "http://c.test/\tC\tdata c\n");
  RunResult compiled = RunQfdb(dir_, {"compile", dir_.File("good.txt"), dir_.File("good.ini")});
  ASSERT_EQ(compiled.exitCode, 0u) << compiled.err;
  const std::string good = ReadFile(dir_.File("good.ini"));
  // Case 7 cuts section [1] out, from its header up to the line break just before [2].
  size_t section1 = good.find("[1]\r\n");
  size_t section2 = good.find("\r\n[2]\r\n");
  ASSERT_NE(section2, std::string::npos);

  std::string soundEnough;  // a value that is stored well but deciphers to a comment
  for (const char* plain : {"#x", "#xy", "#comment", "#1", "#2"}) {
    if (Storable(Encrypt(plain))) {
      soundEnough = Encrypt(plain);
      break;
    }
  }
  ASSERT_FALSE(soundEnough.empty());
  // The cipher text of entry 0's value, which cases 16 and 17 replace.
  const std::string encryptedA = Encrypt("http://a.test/");

  struct Case {
    std::string content;
    const char* message;
  } cases[] = {
      /* 0 */ {Replace(good, "ListNumber=3", "ListNumber=abc"), "ListNumber \"abc\" is not a"},
      /* 1 */ {Replace(good, "ListNumber=3", "ListNumber=-1"), "ListNumber \"-1\" is not a"},
      /* 2 */ {Replace(good, "ListNumber=3", "ListNumber=03"), "ListNumber \"03\" is not a"},
      /* 3 */ {Replace(good, "ListNumber=3", "ListNumber=99999999999"), "is not a decimal"},
      /* 4 */ {Replace(good, "ListNumber=3", "ListNumber=4"), "section [3] is missing"},
      /* 5 */
      {Replace(good, "ListNumber=3", "ListNumber=2147483647"), "2147483634 further sections"},
      /* 6 */ {Replace(good, "ListNumber=3", "ListNumber=2"), "section [2] lies beyond"},
      /* 7 */ {good.substr(0, section1) + good.substr(section2 + 2), "section [1] is missing"},
      /* 8 */ {DropLine(good, "[0]", "Value="), "Value of [0] is missing"},
      /* 9 */ {DropLine(good, "[2]", "Name="), "Name of [2] is missing"},
      /* 10 */ {DropLine(good, "[Header]", "ListNumber="), "the header has no ListNumber"},
      /* 11 */ {"this is no database\r\nat all\r\n", "there is no [Header] section"},
      /* 12 */ {Replace(good, "[Header]", "[Head]"), "there is no [Header] section"},
      /* 13 */ {good + "[7]\r\nValue=x\r\n", "section [7] lies beyond"},
      /* 14 */ {good + "[junk]\r\nValue=x\r\n", "unexpected section [junk]"},
      /* 15 */ {Replace(good, "[2]\r\n", "[2]\r\nColour=red\r\n"), "unexpected key Colour in [2]"},
      /* 16 */
      {Replace(good, encryptedA, std::string(300, 'q')), "Value of [0] is 300 characters long"},
      /* 17 */ {Replace(good, encryptedA, soundEnough), "[0] does not decipher to a sound entry"},
      /* 18 */ {"", "there is no [Header] section"},
  };
  // Every damaged file must make verify exit with 1 and report problem(s), and list must exit with
  // 1 without writing any listing.
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    std::string name = "damaged" + std::to_string(i) + ".ini";
    dir_.Write(name, cases[i].content);
    RunResult verified = RunQfdb(dir_, {"verify", dir_.File(name)});
    EXPECT_EQ(verified.exitCode, 1u);
    EXPECT_NE(verified.err.find(cases[i].message), std::string::npos) << verified.err;
    EXPECT_NE(verified.out.find("problem(s)"), std::string::npos);
    RunResult listed = RunQfdb(dir_, {"list", dir_.File(name)});
    EXPECT_EQ(listed.exitCode, 1u);
    EXPECT_EQ(listed.out, "");
  }
  RunResult missing = RunQfdb(dir_, {"verify", dir_.File("absent.ini")});
  EXPECT_EQ(missing.exitCode, 1u);
  EXPECT_NE(missing.err.find("no such file"), std::string::npos) << missing.err;
}

const char* const kShipped[] = {"defaultpage", "searchpage", "homepage", "bholist", "extlist"};

// Each shipped database must be three things at once: identical to its copy beside the guard,
// exactly what its source compiles to, and passed by verify.
TEST_F(Qfdb, ShippedDatabasesAreSoundAndMatchTheirSources) {
  for (const char* db : kShipped) {
    const std::string committed = std::string(QF_DATA_DIR) + "/" + db + ".ini";
    const std::string beside = ExeDir() + "\\" + db + ".ini";
    ASSERT_TRUE(FileExists(committed)) << committed;
    EXPECT_EQ(ReadFile(beside), ReadFile(committed)) << db << ": copy beside the guard";

    RunResult compiled = RunQfdb(dir_, {"compile", std::string(QF_DATA_DIR) + "/src/" + db + ".txt",
                                        dir_.File(std::string(db) + ".ini")});
    ASSERT_EQ(compiled.exitCode, 0u) << db << ": " << compiled.err;
    EXPECT_TRUE(ReadFile(dir_.File(std::string(db) + ".ini")) == ReadFile(committed))
        << db << ".ini is not what its source compiles to; regenerate it";

    RunResult verified = RunQfdb(dir_, {"verify", beside});
    EXPECT_EQ(verified.exitCode, 0u) << db << ": " << verified.err;
    EXPECT_NE(verified.out.find("date 2026-12-13"), std::string::npos) << verified.out;
    EXPECT_NE(verified.out.find("OK"), std::string::npos) << verified.out;

    // Values have the form the guard compares them with.
    RunResult listed = RunQfdb(dir_, {"list", beside});
    ASSERT_EQ(listed.exitCode, 0u) << listed.err;
    int entries = 0;
    // Skips the Date line; each following line gives the value up to its first tab.
    size_t start = listed.out.find('\n') + 1;  // after the Date line
    for (size_t end; (end = listed.out.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string value = listed.out.substr(start, listed.out.find('\t', start) - start);
      ++entries;
      if (std::string(db) == "bholist") {
        // A braced form of 38 characters, with dashes at positions 9, 14, 19 and 24 and hex digits
        // everywhere else, like the identifier in kSource.
        bool clsid = value.size() == 38 && value.front() == '{' && value.back() == '}';
        for (size_t k = 1; clsid && k < 37; ++k) {
          bool dash = k == 9 || k == 14 || k == 19 || k == 24;
          clsid = dash ? value[k] == '-' : std::isxdigit(static_cast<unsigned char>(value[k]));
        }
        EXPECT_TRUE(clsid) << value;
      } else if (std::string(db) == "extlist") {
        // Extension identifiers as the browsers write them: 32 letters a to p.
        bool id = value.size() == 32;
        for (char c : value) id = id && c >= 'a' && c <= 'p';
        EXPECT_TRUE(id) << value;
      } else {
        EXPECT_TRUE(value.starts_with("http://") || value.starts_with("https://")) << value;
      }
    }
    // Each database must hold between 10 and 30 entries.
    EXPECT_GE(entries, 10) << db;
    EXPECT_LE(entries, 30) << db;
  }
}

}  // namespace
}  // namespace quillfence
