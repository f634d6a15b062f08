/*
 * Tests the settings store: ResolveRoot turns a location string into a registry root code or the
 * INI file marker, and WriteSetting, ReadSetting, ReadText, ReadTexts and ReadBool store and read
 * one value under a kind letter. The expected kinds are S (NUL-terminated text), B (two bytes) and
 * D (four little-endian bytes). Each registry case checks the raw type and bytes that GetRawValue
 * finds and also what ReadSetting gives back. INI files accept text only. A closing table checks
 * SettingAsText, SettingAsBool and SettingAsNumber against the same conversion rules that the
 * writes follow.
 */
#include "settings/modRegistry.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/registry_values.h"
#include "support/sandbox.h"
#include "win/text.h"

namespace quillfence {
namespace {

using test::GetRawValue;
using test::KeyExists;
using test::SetRawValue;

// Root codes that ResolveRoot must return for the short names HKCU and HKLM; the case tables below
// compare against them.
constexpr std::uint32_t kHkcu = 0x80000001;
constexpr std::uint32_t kHklm = 0x80000002;

// Renders a SettingValue for failure messages, so a mismatch shows both which variant alternative
// is held and its content.
std::string Show(const SettingValue& value) {
  std::ostringstream out;
  std::visit(
      [&out](const auto& held) {
        using T = std::decay_t<decltype(held)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          out << "null";
        } else if constexpr (std::is_same_v<T, std::string>) {
          // The byte count shows embedded NULs or extra bytes that the printed text can hide; a
          // text "a\0b" reports 3 bytes.
          out << "text \"" << held << "\" (" << held.size() << " bytes)";
        } else if constexpr (std::is_same_v<T, bool>) {
          out << "bool " << (held ? "true" : "false");
        } else if constexpr (std::is_same_v<T, std::int32_t>) {
          out << "int32 " << held;
        } else {
          // Every alternative not matched above is printed as a double.
          out << "double " << held;
        }
      },
      value);
  return out.str();
}

using test::Hex;

// Reads the whole file as raw bytes, so a test can check that a rejected write left the file byte
// for byte unchanged.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// True for any existing path, folders included, because only the failure value of
// GetFileAttributesA is tested.
bool FileExists(const std::string& path) {
  return ::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The ANSI setter counts a NUL that directly follows the data as the terminator, so
// the stored bytes must be followed by something else to stay unterminated.
void SetSzWithoutNul(const std::string& key, const std::string& name, const std::string& text) {
  HKEY handle = nullptr;
  ASSERT_EQ(::RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &handle, nullptr),
            ERROR_SUCCESS);
  // For "abc" the buffer is a b c Z and only 3 bytes are passed, so the byte after the data is
  // never a NUL.
  std::string data = text + "Z";
  EXPECT_EQ(
      ::RegSetValueExA(handle, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.data()),
                       static_cast<DWORD>(text.size())),
      ERROR_SUCCESS);
  ::RegCloseKey(handle);
  DWORD type;
  std::string stored;
  // Reads the raw bytes back and requires them to equal the text exactly, which shows that no
  // terminator was added.
  ASSERT_TRUE(GetRawValue(HKEY_CURRENT_USER, key, name, &type, &stored));
  ASSERT_EQ(stored, text) << Hex(stored);
}

// Each test gets a fresh registry sandbox and a fresh temporary folder, both built before the test
// body and released after it.
class SettingsStore : public ::testing::Test {
 protected:
  test::RegistrySandbox sandbox_;
  test::TempDir dir_;
};

// Short root names match in any case, but only exactly: a leading space or the empty string fails.
// Other locations must name an existing, visible, non-system file.
TEST_F(SettingsStore, ResolveRootNamesAndFiles) {
  dir_.Write("plain.ini", "[s]\nk=v\n");
  dir_.Write("readonly.ini", "");
  dir_.Write("hidden.ini", "");
  dir_.Write("system.ini", "");
  ::CreateDirectoryA(dir_.File("folder.ini").c_str(), nullptr);
  ASSERT_TRUE(::SetFileAttributesA(dir_.File("readonly.ini").c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(::SetFileAttributesA(dir_.File("hidden.ini").c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(::SetFileAttributesA(dir_.File("system.ini").c_str(), FILE_ATTRIBUTE_SYSTEM));
  // Confirms the hidden attribute really stuck, so case 13 tests a hidden file and not a plain
  // one.
  ASSERT_TRUE(::GetFileAttributesA(dir_.File("hidden.ini").c_str()) & FILE_ATTRIBUTE_HIDDEN);

  struct Case {
    std::string location;
    std::uint32_t root;
  } cases[] = {
      /* 0 */ {"HKCU", kHkcu},
      /* 1 */ {"hkcu", kHkcu},
      /* 2 */ {"HkLm", kHklm},
      /* 3 */ {"hku", 0x80000003},
      /* 4 */ {"hKdD", 0x80000006},
      /* 5 */ {"Hkcc", 0x80000005},
      /* 6 */ {"hkcr", 0x80000000},
      /* 7 */ {"HKEY_CURRENT_USER", kRootInvalid},  // searched as a file, none here
      /* 8 */ {" HKCU", kRootInvalid},
      /* 9 */ {"", kRootInvalid},
      /* 10 */ {dir_.File("plain.ini"), kRootIniFile},
      /* 11 */ {dir_.File("readonly.ini"), kRootIniFile},
      /* 12 */ {dir_.File("missing.ini"), kRootInvalid},
      /* 13 */ {dir_.File("hidden.ini"), kRootInvalid},
      /* 14 */ {dir_.File("system.ini"), kRootInvalid},
      /* 15 */ {dir_.File("folder.ini"), kRootInvalid},
      /* 16 */ {dir_.path(), kRootInvalid},
      /* 17 */ {dir_.File("nofolder\\plain.ini"), kRootInvalid},
      /* 18 */ {"Q:\\nodrive\\plain.ini", kRootInvalid},
      /* 19 */ {dir_.File("plain.ini\\"), kRootInvalid},
      /* 20 */ {dir_.File("h*.ini"), kRootInvalid},  // only the hidden file matches
      /* 21 */ {dir_.File("p*.ini"), kRootIniFile},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    // With a wildcard the matching file decides: "h*.ini" matches only the hidden file and fails,
    // while "p*.ini" matches plain.ini and succeeds.
    EXPECT_EQ(ResolveRoot(cases[i].location), cases[i].root) << cases[i].location;
  }
  ::SetFileAttributesA(dir_.File("readonly.ini").c_str(), FILE_ATTRIBUTE_NORMAL);
  ::RemoveDirectoryA(dir_.File("folder.ini").c_str());
}

// The Windows name of a root is no root name: in the current folder it is an INI file.
TEST_F(SettingsStore, WindowsRootNameIsAFileName) {
  char previous[MAX_PATH];
  ::GetCurrentDirectoryA(MAX_PATH, previous);
  // A bare name is looked for in the current folder, so the test moves into the temporary folder
  // and restores the previous folder at the end.
  ASSERT_TRUE(::SetCurrentDirectoryA(dir_.path().c_str()));
  dir_.Write("HKEY_CURRENT_USER", "[Main]\nStart Page=from file\n");
  EXPECT_EQ(ResolveRoot("HKEY_CURRENT_USER"), kRootIniFile);
  EXPECT_EQ(ResolveRoot("hkey_current_user"), kRootIniFile);  // the file system ignores case
  ::SetCurrentDirectoryA(previous);
}

// One write case: the kind letter, the value passed in, the registry type and raw bytes expected,
// and what ReadSetting with the same letter must give back.
struct WriteCase {
  const char* letter;
  SettingValue value;
  DWORD type;
  std::string bytes;
  SettingValue readBack;
};

TEST_F(SettingsStore, WriteStoresEachKindAndReadsItBack) {
  using namespace std::string_literals;
  // D values are rounded half to even into the range -32768..32767 and stored sign-extended. For
  // example 2.5 becomes 2, 3.5 becomes 4, -2.5 becomes -2, and 1234 is stored as D2 04 00 00.
  const WriteCase cases[] = {
      /* 0 */ {"S", "abc"s, REG_SZ, "abc\0"s, "abc"s},
      /* 1 */ {"S", ""s, REG_SZ, "\0"s, ""s},
      /* 2 */ {"s", "x y"s, REG_SZ, "x y\0"s, "x y"s},
      /* 3 */ {"S", true, REG_SZ, "True\0"s, "True"s},
      /* 4 */ {"S", false, REG_SZ, "False\0"s, "False"s},
      /* 5 */ {"S", std::int32_t{-70000}, REG_SZ, "-70000\0"s, "-70000"s},
      /* 6 */ {"S", 2.5, REG_SZ, "2.5\0"s, "2.5"s},
      /* 7 */ {"B", true, REG_BINARY, "\xFF\xFF"s, true},
      /* 8 */ {"b", false, REG_BINARY, "\0\0"s, false},
      /* 9 */ {"B", "True"s, REG_BINARY, "\xFF\xFF"s, true},
      /* 10 */ {"B", "False"s, REG_BINARY, "\0\0"s, false},
      /* 11 */ {"B", std::int32_t{7}, REG_BINARY, "\xFF\xFF"s, true},
      /* 12 */ {"B", " -0.5 "s, REG_BINARY, "\xFF\xFF"s, true},
      /* 13 */ {"B", "0"s, REG_BINARY, "\0\0"s, false},
      /* 14 */ {"B", 0.0, REG_BINARY, "\0\0"s, false},
      /* 15 */ {"D", std::int32_t{1234}, REG_DWORD, "\xD2\x04\0\0"s, std::int32_t{1234}},
      /* 16 */ {"d", std::int32_t{-1}, REG_DWORD, "\xFF\xFF\xFF\xFF"s, std::int32_t{-1}},
      /* 17 */ {"D", std::int32_t{32767}, REG_DWORD, "\xFF\x7F\0\0"s, std::int32_t{32767}},
      /* 18 */ {"D", std::int32_t{-32768}, REG_DWORD, "\0\x80\xFF\xFF"s, std::int32_t{-32768}},
      /* 19 */ {"D", 2.5, REG_DWORD, "\2\0\0\0"s, std::int32_t{2}},
      /* 20 */ {"D", 3.5, REG_DWORD, "\4\0\0\0"s, std::int32_t{4}},
      /* 21 */ {"D", -2.5, REG_DWORD, "\xFE\xFF\xFF\xFF"s, std::int32_t{-2}},
      /* 22 */ {"D", 2.5000001, REG_DWORD, "\3\0\0\0"s, std::int32_t{3}},
      /* 23 */ {"D", 32767.4, REG_DWORD, "\xFF\x7F\0\0"s, std::int32_t{32767}},
      /* 24 */ {"D", -32768.5, REG_DWORD, "\0\x80\xFF\xFF"s, std::int32_t{-32768}},
      /* 25 */ {"D", " +12 "s, REG_DWORD, "\x0C\0\0\0"s, std::int32_t{12}},
      /* 26 */ {"D", "1e2"s, REG_DWORD, "\x64\0\0\0"s, std::int32_t{100}},
      /* 27 */ {"D", true, REG_DWORD, "\xFF\xFF\xFF\xFF"s, std::int32_t{-1}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    const WriteCase& c = cases[i];
    // Each case writes under its own key W\i, so values of different kinds never overwrite one
    // another.
    std::string key = "W\\" + std::to_string(i);
    EXPECT_EQ(WriteSetting("HKCU", key, "v", c.letter, c.value), 0);
    // Sentinel type, so a read that fills in nothing cannot pass by accident.
    DWORD type = 0xdeadbeef;
    std::string bytes;
    ASSERT_TRUE(GetRawValue(HKEY_CURRENT_USER, key, "v", &type, &bytes));
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(bytes, c.bytes) << Hex(bytes);
    SettingValue output = "sentinel";
    // The null default must be replaced by the stored value, so readBack comes only from the
    // registry.
    EXPECT_EQ(ReadSetting("HKCU", key, "v", c.letter, std::monostate{}, output), 0);
    EXPECT_EQ(output, c.readBack) << Show(output);
  }
}

// A value that does not convert ends the call after the key was created: status 0, the
// stored value untouched.
TEST_F(SettingsStore, WriteOfValueThatDoesNotConvertChangesNothing) {
  using namespace std::string_literals;
  // Values that do not convert: numbers outside -32768..32767 after rounding (32767.5 rounds to
  // 32768), text that is not a plain decimal, "yes" or lowercase "true" for B, and null for every
  // letter.
  struct Case {
    const char* letter;
    SettingValue value;
  } cases[] = {
      /* 0 */ {"D", std::int32_t{40000}},
      /* 1 */ {"D", std::int32_t{-32769}},
      /* 2 */ {"D", 32767.5},
      /* 3 */ {"D", "abc"s},
      /* 4 */ {"D", "0x10"s},
      /* 5 */ {"D", ""s},
      /* 6 */ {"D", std::monostate{}},
      /* 7 */ {"B", "yes"s},
      /* 8 */ {"B", "true"s},
      /* 9 */ {"B", std::monostate{}},
      /* 10 */ {"S", std::monostate{}},
      /* 11 */ {"D", "inf"s},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    std::string key = "N\\" + std::to_string(i);
    // Seeds an S value first, so the test can prove that the failed write neither replaced it nor
    // changed its type.
    SetRawValue(HKEY_CURRENT_USER, key, "v", REG_SZ, "sentinel\0"s);
    EXPECT_EQ(WriteSetting("HKCU", key, "v", cases[i].letter, cases[i].value), 0);
    DWORD type = 0;
    std::string bytes;
    ASSERT_TRUE(GetRawValue(HKEY_CURRENT_USER, key, "v", &type, &bytes));
    EXPECT_EQ(type, DWORD{REG_SZ});
    EXPECT_EQ(bytes, "sentinel\0"s) << Hex(bytes);

    // The same on a fresh path: the key is created, no value is.
    std::string fresh = "N\\fresh\\" + std::to_string(i);
    // On a fresh path the key is created before the conversion fails, so the key exists but holds
    // no value.
    EXPECT_EQ(WriteSetting("HKCU", fresh, "v", cases[i].letter, cases[i].value), 0);
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, fresh));
    EXPECT_FALSE(GetRawValue(HKEY_CURRENT_USER, fresh, "v", &type, &bytes));
  }
}

TEST_F(SettingsStore, WriteCreatesTheWholePathAndLettersWithoutKindOnlyCreate) {
  // Creates all four levels of the path in one call under HKLM and writes the default value, whose
  // name is the empty string.
  EXPECT_EQ(WriteSetting("hklm", "A\\B\\C\\D", "", "S", std::string("deep")), 0);
  EXPECT_EQ(ReadText("HKLM", "A\\B\\C\\D", "", "n/a"), "deep");
  // Makes sure the lowercase hklm did not send the write to HKCU.
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "A"));

  // Letters that are not exactly one of S, B or D in either case: unknown, empty, doubled, or
  // followed by a space.
  for (const char* letter : {"X", "", "SS", "s "}) {
    // The trailing "|" keeps the key name non-empty and distinct even for the empty letter, giving
    // K\|.
    std::string key = std::string("K\\") + letter + "|";
    EXPECT_EQ(WriteSetting("HKCU", key, "v", letter, std::string("x")), 0) << letter;
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, key)) << letter;
    DWORD type;
    std::string bytes;
    EXPECT_FALSE(GetRawValue(HKEY_CURRENT_USER, key, "v", &type, &bytes)) << letter;
  }
}

// Reads by letter regardless of the stored registry type: S gives text from the bytes, B needs at
// most two bytes, and D at most four.
TEST_F(SettingsStore, ReadTakesStoredBytesWhateverTheirType) {
  using namespace std::string_literals;
  const std::string key = "R";
  SetRawValue(HKEY_CURRENT_USER, key, "sz", REG_SZ, "abc\0"s);
  SetSzWithoutNul(key, "sz no nul", "abc");
  SetRawValue(HKEY_CURRENT_USER, key, "sz empty", REG_SZ, ""s);
  SetRawValue(HKEY_CURRENT_USER, key, "bin empty", REG_BINARY, ""s);
  // Four bytes under REG_DWORD; read with D they give 0x7A797877, the little-endian order of w x y
  // z.
  SetRawValue(HKEY_CURRENT_USER, key, "dword", REG_DWORD, "wxyz"s);
  SetRawValue(HKEY_CURRENT_USER, key, "ffff", REG_BINARY, "\xFF\xFF"s);
  SetRawValue(HKEY_CURRENT_USER, key, "ff00", REG_BINARY, "\xFF\x00"s);
  SetRawValue(HKEY_CURRENT_USER, key, "ff", REG_BINARY, "\xFF"s);
  SetRawValue(HKEY_CURRENT_USER, key, "4 bytes", REG_BINARY, "\xFF\xFF\xFF\xFF"s);
  SetRawValue(HKEY_CURRENT_USER, key, "5 bytes", REG_BINARY, "\1\2\3\4\5"s);
  SetRawValue(HKEY_CURRENT_USER, key, "", REG_SZ, "default value\0"s);
  // 5000 characters, longer than any small fixed buffer, must come back whole.
  SetRawValue(HKEY_CURRENT_USER, key, "long", REG_SZ, std::string(5000, 'L') + '\0');

  const SettingValue text = "dflt"s;
  const SettingValue number = std::int32_t{-7};
  // One read case: the value name, letter, default, expected status and expected output, which is
  // the default whenever the read fails or finds nothing usable.
  struct Case {
    const char* valueName;
    const char* letter;
    SettingValue defaultValue;
    std::int32_t status;
    SettingValue output;
  } cases[] = {
      /* 0 */ {"sz", "S", text, 0, "abc"s},
      /* 1 */ {"sz no nul", "S", text, 0, "abc"s},  // nothing is cut that is no terminator
      /* 2 */ {"sz empty", "S", text, 0, text},
      /* 3 */ {"bin empty", "s", text, 0, text},
      /* 4 */ {"dword", "S", text, 0, "wxy"s},
      /* 5 */ {"", "S", text, 0, "default value"s},
      /* 6 */ {"long", "S", text, 0, std::string(5000, 'L')},
      /* 7 */ {"sz", "S", std::monostate{}, 0, "abc"s},
      /* 8 */ {"ffff", "B", text, 0, true},
      /* 9 */ {"ff00", "b", text, 0, false},
      /* 10 */ {"ff", "B", true, 0, false},
      /* 11 */ {"bin empty", "B", true, 0, false},
      /* 12 */ {"4 bytes", "B", number, ERROR_MORE_DATA, number},
      /* 13 */ {"dword", "D", text, 0, std::int32_t{0x7A797877}},
      /* 14 */ {"4 bytes", "d", text, 0, std::int32_t{-1}},
      /* 15 */ {"ffff", "D", text, 0, std::int32_t{0xFFFF}},
      /* 16 */ {"5 bytes", "D", number, ERROR_MORE_DATA, number},
      /* 17 */ {"missing", "S", text, ERROR_FILE_NOT_FOUND, text},
      /* 18 */ {"missing", "B", number, ERROR_FILE_NOT_FOUND, number},
      /* 19 */ {"missing", "D", text, ERROR_FILE_NOT_FOUND, text},
      /* 20 */ {"sz", "X", number, 0, number},
      /* 21 */ {"missing", "", text, 0, text},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    const Case& c = cases[i];
    SettingValue output = 12345.678;  // sentinel: must be replaced by the default first
    // Among these, only the exact bytes FF FF read as true with B. One byte FF or FF 00 gives
    // false, and four bytes give ERROR_MORE_DATA with the default kept. Two bytes FF FF read with
    // D give 0xFFFF, with no sign extension.
    EXPECT_EQ(ReadSetting("HKCU", key, c.valueName, c.letter, c.defaultValue, output), c.status);
    EXPECT_EQ(output, c.output) << Show(output);
  }
}

// Several values of one key read at once give each what ReadText gives, including
// values longer than the first buffer, without a NUL, of other types, or missing.
TEST_F(SettingsStore, ReadTextsGivesWhatReadTextGivesForEachValue) {
  using namespace std::string_literals;
  // ReadTexts must agree with one ReadText call per name, including the order of its results.
  const std::string key = "Several";
  SetRawValue(HKEY_CURRENT_USER, key, "sz", REG_SZ, "abc\0"s);
  SetSzWithoutNul(key, "sz no nul", "abc");
  SetRawValue(HKEY_CURRENT_USER, key, "sz empty", REG_SZ, ""s);
  SetRawValue(HKEY_CURRENT_USER, key, "dword", REG_DWORD, "wxyz"s);
  // Only one trailing NUL is cut; the embedded NULs and the second NUL stay in the text.
  SetRawValue(HKEY_CURRENT_USER, key, "nuls", REG_SZ, "a\0b\0\0"s);
  // Lengths 510, 511 and 512 sit on either side of a power-of-two size, so every length around
  // such a boundary is checked.
  SetRawValue(HKEY_CURRENT_USER, key, "511", REG_SZ, std::string(510, 'x') + '\0');
  SetRawValue(HKEY_CURRENT_USER, key, "512", REG_SZ, std::string(511, 'y') + '\0');
  SetRawValue(HKEY_CURRENT_USER, key, "513", REG_SZ, std::string(512, 'z') + '\0');
  // 65536 bytes of REG_BINARY read as text give 65535 characters, just as the four dword bytes
  // give three.
  SetRawValue(HKEY_CURRENT_USER, key, "64k", REG_BINARY, std::string(65536, 'q'));
  const char* const names[] = {"sz",  "sz no nul", "sz empty", "dword", "nuls",
                               "511", "512",       "513",      "64k",   "missing"};
  const std::string expected[] = {"abc",
                                  "abc",
                                  "<dflt>",
                                  "wxy",
                                  "a\0b\0"s,
                                  std::string(510, 'x'),
                                  std::string(511, 'y'),
                                  std::string(512, 'z'),
                                  std::string(65535, 'q'),
                                  "<dflt>"};
  std::string texts[std::size(names)];
  ReadTexts("HKCU", key, names, std::size(names), "<dflt>", texts);
  for (size_t i = 0; i < std::size(names); ++i) {
    SCOPED_TRACE(std::string("value ") + names[i]);
    EXPECT_EQ(texts[i], expected[i]);
    // Cross-checks against the single-value reader, so both paths must keep the same rules.
    EXPECT_EQ(texts[i], ReadText("HKCU", key, names[i], "<dflt>"));
  }
  // A key or location that cannot be read gives the default for every value.
  for (const char* location : {"HKCU", "NOWHERE"}) {
    SCOPED_TRACE(location);
    std::string none[2] = {"sentinel", "sentinel"};
    // Only two names are passed with a count of 2, so just the first two slots are checked and
    // filled.
    ReadTexts(location, "No\\Such\\Key", names, 2, "<dflt>", none);
    EXPECT_EQ(none[0], "<dflt>");
    EXPECT_EQ(none[1], "<dflt>");
  }
}

// The output must hold the default even when the key or location cannot be opened at all.
TEST_F(SettingsStore, ReadOfMissingKeyOrLocationGivesTheDefault) {
  dir_.Write("hidden.ini", "[s]\nk=v\n");
  // A hidden INI file is no location, so case 5 fails before any section is looked up.
  ASSERT_TRUE(::SetFileAttributesA(dir_.File("hidden.ini").c_str(), FILE_ATTRIBUTE_HIDDEN));
  struct Case {
    std::string location;
    const char* letter;
    std::int32_t status;
  } cases[] = {
      /* 0 */ {"HKCU", "S", ERROR_FILE_NOT_FOUND},
      /* 1 */ {"HKCU", "B", ERROR_FILE_NOT_FOUND},
      /* 2 */ {"HKCU", "X", ERROR_FILE_NOT_FOUND},  // the open comes before the letter
      /* 3 */ {"HKEY_CURRENT_USER", "S", kStatusNoLocation},
      /* 4 */ {dir_.File("missing.ini"), "S", kStatusNoLocation},
      /* 5 */ {dir_.File("hidden.ini"), "S", kStatusNoLocation},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    SettingValue output;
    // Registry locations report the open error, while unresolved names and files report
    // kStatusNoLocation.
    EXPECT_EQ(ReadSetting(cases[i].location, "no\\such\\key", "k", cases[i].letter,
                          std::int32_t{42}, output),
              cases[i].status);
    EXPECT_EQ(output, SettingValue(std::int32_t{42})) << Show(output);
  }
}

// Texts are UTF-8 and reach the registry as UTF-16: every UTF-16 code unit, NUL and lone
// surrogates included, must come back exactly as it went in, under every code page.
TEST_F(SettingsStore, EveryUtf16CodeUnitRoundTripsThroughText) {
  std::wstring wide;
  // Every 16-bit unit from 0 to 0xFFFF, NUL and unpaired surrogates included, goes into one string
  // of 65536 units.
  for (unsigned unit = 0; unit <= 0xFFFF; ++unit) wide += static_cast<wchar_t>(unit);
  // A valid surrogate pair, then a high surrogate as the last unit, which catches conversions that
  // drop or merge a trailing half.
  wide += L"\xD83D\xDE00 \xD83D";  // a pair, then a high surrogate at the very end
  const std::string text = Narrow(wide);
  ASSERT_EQ(WriteSetting("HKCU", "Units", "all", "S", text), 0);
  std::optional<std::wstring> stored = test::GetTextValue(HKEY_CURRENT_USER, "Units", "all");
  ASSERT_TRUE(stored);
  // Compares the stored UTF-16 directly, so a lossy trip through the ANSI code page shows up here
  // and names the code page in the message.
  EXPECT_TRUE(*stored == wide) << "code page " << ::GetACP() << ": stored differently";
  SettingValue output;
  ASSERT_EQ(ReadSetting("HKCU", "Units", "all", "S", std::monostate{}, output), 0);
  const std::string* back = std::get_if<std::string>(&output);
  ASSERT_NE(back, nullptr) << Show(output);
  // Widening what was read must give the very same units that were written.
  EXPECT_TRUE(Widen(*back) == wide) << "code page " << ::GetACP() << ": read back differently";
}

// Pages in any script: what another program stored is read exactly, and written back
// exactly, also under names and keys outside the code page.
TEST_F(SettingsStore, UnicodeTextsKeysAndNamesAreKeptExactly) {
  const std::wstring texts[] = {
      L"http://caf\x00E9.example/\x00FC",                            // Latin-1
      L"http://\x043F\x0440\x0438\x043C\x0435\x0440.\x0440\x0444/",  // Cyrillic
      L"http://\x4F8B\x3048.\x30C6\x30B9\x30C8/",                    // Japanese
      L"http://smile.example/\xD83D\xDE00",                          // emoji
  };
  for (size_t i = 0; i < std::size(texts); ++i) {
    // Writes through the test helper in UTF-16, under a Cyrillic key and a Latin-1 name, standing
    // in for another program.
    test::SetTextValue(HKEY_CURRENT_USER, Narrow(L"Pages\\\x043A\x043B"), Narrow(L"n\x00E4me"),
                       texts[i]);
    std::string read = ReadText("HKCU", Narrow(L"Pages\\\x043A\x043B"), Narrow(L"n\x00E4me"), "");
    EXPECT_TRUE(Widen(read) == texts[i]) << "case " << i;
    // Writes back under a CJK value name, so names outside the code page are checked as well as
    // texts.
    ASSERT_EQ(WriteSetting("HKCU", "Back", Narrow(L"\x5024"), "S", read), 0) << "case " << i;
    EXPECT_TRUE(test::GetTextValue(HKEY_CURRENT_USER, "Back", Narrow(L"\x5024")) == texts[i])
        << "case " << i;
  }
}

// INI files take only S; case 1 shows that section and key names match in any case, and case 3
// that a 300-character value reads back as 254.
TEST_F(SettingsStore, IniReadsAndWritesTextOnly) {
  const std::string file = dir_.File("db.ini");
  dir_.Write("db.ini", "[Sec]\nName=value one\nLong=" + std::string(300, 'x') +
                           "\nEmpty=\n[Other]\nName=other\n");
  // Non-text defaults are turned into text when the letter is S (42 becomes "42", true becomes
  // "True"). With B or D the default is returned unconverted, and a null default fails with
  // kStatusNoLocation.
  struct Case {
    const char* section;
    const char* name;
    const char* letter;
    SettingValue defaultValue;
    std::int32_t status;
    SettingValue output;
  } cases[] = {
      /* 0 */ {"Sec", "Name", "S", std::string("d"), 0, std::string("value one")},
      /* 1 */ {"sec", "name", "s", std::string("d"), 0, std::string("value one")},
      /* 2 */ {"Other", "Name", "S", std::string("d"), 0, std::string("other")},
      /* 3 */ {"Sec", "Long", "S", std::string("d"), 0, std::string(254, 'x')},
      /* 4 */ {"Sec", "Empty", "S", std::string("d"), 0, std::string("")},
      /* 5 */ {"Sec", "Missing", "S", std::string("n/a"), 0, std::string("n/a")},
      /* 6 */ {"Missing", "Name", "S", std::int32_t{42}, 0, std::string("42")},
      /* 7 */ {"Sec", "Missing", "S", true, 0, std::string("True")},
      /* 8 */ {"Sec", "Name", "B", std::int32_t{5}, 0, std::int32_t{5}},
      /* 9 */ {"Sec", "Name", "D", std::string("d"), 0, std::string("d")},
      /* 10 */ {"Sec", "Name", "S", std::monostate{}, kStatusNoLocation, std::monostate{}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    const Case& c = cases[i];
    SettingValue output = 12345.678;
    EXPECT_EQ(ReadSetting(file, c.section, c.name, c.letter, c.defaultValue, output), c.status);
    EXPECT_EQ(output, c.output) << Show(output);
  }

  // An int32 written as S lands in the file as the text 17.
  EXPECT_EQ(WriteSetting(file, "New", "Key", "S", std::int32_t{17}), 0);
  EXPECT_EQ(ReadText(file, "New", "Key", "d"), "17");
  // Snapshot taken before the rejected writes, so the next four lines can prove the file was not
  // touched.
  const std::string before = ReadFile(file);
  EXPECT_EQ(WriteSetting(file, "New", "Key", "B", true), kStatusNoLocation);
  EXPECT_EQ(WriteSetting(file, "New", "Key", "D", std::int32_t{1}), kStatusNoLocation);
  EXPECT_EQ(WriteSetting(file, "New", "Key", "S", std::monostate{}), kStatusNoLocation);
  EXPECT_EQ(ReadFile(file), before);

  // A missing file is no location: nothing is created.
  const std::string missing = dir_.File("missing.ini");
  // A write to a missing INI file fails and must not create the file.
  EXPECT_EQ(WriteSetting(missing, "S", "K", "S", std::string("v")), kStatusNoLocation);
  EXPECT_FALSE(FileExists(missing));
  // The INI marker is no registry root.
  EXPECT_EQ(DeleteRegKey(file, "Sec", "Name"), ERROR_INVALID_HANDLE);
}

TEST_F(SettingsStore, ConvenienceReadsConvertTheOutput) {
  using namespace std::string_literals;
  // "hello\0" is six bytes, more than a boolean takes, so ReadBool on it falls back to its
  // default.
  SetRawValue(HKEY_CURRENT_USER, "C", "text", REG_SZ, "hello\0"s);
  SetRawValue(HKEY_CURRENT_USER, "C", "on", REG_BINARY, "\xFF\xFF"s);
  EXPECT_EQ(ReadText("HKCU", "C", "text", "<none>"), "hello");
  EXPECT_EQ(ReadText("HKCU", "C", "missing", "<none>"), "<none>");
  EXPECT_TRUE(ReadBool("HKCU", "C", "on", false));
  EXPECT_TRUE(ReadBool("HKCU", "C", "missing", true));
  // Six bytes do not fit a boolean: the default.
  EXPECT_TRUE(ReadBool("HKCU", "C", "text", true));
  // The same value with the opposite default, so the result cannot come from the stored bytes.
  EXPECT_FALSE(ReadBool("HKCU", "C", "text", false));
}

TEST(SettingConversions, FollowTheStoreRules) {
  using namespace std::string_literals;
  // Expected conversions of one value to text, to a boolean and to a 16-bit number; nullopt means
  // the value does not convert.
  struct Case {
    SettingValue value;
    std::optional<std::string> text;
    std::optional<bool> flag;
    std::optional<std::int16_t> number;
  } cases[] = {
      /* 0 */ {std::monostate{}, std::nullopt, std::nullopt, std::nullopt},
      /* 1 */ {"True"s, "True"s, true, std::nullopt},
      /* 2 */ {"False"s, "False"s, false, std::nullopt},
      /* 3 */ {"TRUE"s, "TRUE"s, std::nullopt, std::nullopt},
      /* 4 */ {"-3"s, "-3"s, true, std::int16_t{-3}},
      /* 5 */ {"0.5"s, "0.5"s, true, std::int16_t{0}},
      /* 6 */ {"1.5"s, "1.5"s, true, std::int16_t{2}},
      /* 7 */ {"nan"s, "nan"s, std::nullopt, std::nullopt},
      /* 8 */ {"12abc"s, "12abc"s, std::nullopt, std::nullopt},
      /* 9 */ {true, "True"s, true, std::int16_t{-1}},
      /* 10 */ {false, "False"s, false, std::int16_t{0}},
      /* 11 */ {std::int32_t{0}, "0"s, false, std::int16_t{0}},
      /* 12 */ {std::int32_t{32768}, "32768"s, true, std::nullopt},
      /* 13 */ {-0.5, "-0.5"s, true, std::int16_t{0}},
      /* 14 */ {-1.5, "-1.5"s, true, std::int16_t{-2}},
      /* 15 */ {0.1, "0.1"s, true, std::int16_t{0}},
      /* 16 */ {1e300, "1e+300"s, true, std::nullopt},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    EXPECT_EQ(SettingAsText(cases[i].value), cases[i].text);
    EXPECT_EQ(SettingAsBool(cases[i].value), cases[i].flag);
    // Numbers round half to even: 0.5 gives 0, 1.5 gives 2, -1.5 gives -2. A value outside int16,
    // such as 32768 or 1e300, gives nullopt while still converting to text and to true.
    EXPECT_EQ(SettingAsNumber(cases[i].value), cases[i].number);
  }
}

}  // namespace
}  // namespace quillfence
