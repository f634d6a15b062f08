/*
 * Turns a plain `Database` into an enciphered INI file and reads such a file back with a full list
 * of its problems. `CompileDatabase` enciphers each entry's Value, Name and optional Data with
 * `clsCryptAPI2` and the password, and refuses any cipher text the INI form cannot hold. It writes
 * a `.partial` file beside the target, reads that file back through `IniReader`, and only then
 * moves it over the target. `LoadDatabase` checks the `[Header]` keys and the sections `0` to
 * `ListNumber-1`, deciphers each field and gathers every problem it can rather than stopping at
 * the first. Both functions append to caller-owned vectors of messages.
 */
#include "ini_database.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "settings/ini_file.h"
#include "win/strings.h"
#include "win/text.h"
#include "win/unique.h"

namespace quillfence::qfdb {
namespace {

constexpr char kHeader[] = "Header";
constexpr char kDateKey[] = "Date";
constexpr char kCountKey[] = "ListNumber";
// The order is relied on by index: 0 is Value, 1 is Name, 2 is Data. `LoadDatabase` requires
// indices 0 and 1 and treats 2 as optional.
constexpr const char* kEntryKeys[] = {"Value", "Name", "Data"};

// Section and key names are matched without regard to case by the INI functions.
bool SameName(const std::string& a, const std::string& b) {
  return ToUpperAscii(a) == ToUpperAscii(b);
}

// The match ignores case, so `header` counts as `[Header]`.
bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& n) { return SameName(n, name); });
}

// "0", "1", ... as the sections are named: digits only, no sign, no leading zero.
std::optional<std::int32_t> CanonicalCount(const std::string& text) {
  // More than ten digits cannot fit in an int32. Ten-digit values above 2147483647 are refused by
  // `ParseInt32`. `0` passes, but `007` and `+5` do not.
  if (text.empty() || text.size() > 10) return std::nullopt;
  if (text.size() > 1 && text[0] == '0') return std::nullopt;
  if (text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return ParseInt32(text);
}

// Reads like the guard: the file once, then lookups in memory, with the guard's buffer.
class IniReader {
 public:
  // The file is loaded once here; every later lookup reads the copy held in memory.
  explicit IniReader(const std::string& path) : file_(IniFile::Load(path)) {}

  const IniFile& file() const { return file_; }
  std::vector<std::string> Sections() const { return file_.SectionNames(); }
  std::vector<std::string> Keys(const std::string& section) const {
    return file_.KeyNames(section);
  }
  // Read with more room than the guard has, so that an overlong value shows as such.
  std::string Value(const std::string& section, const std::string& key) const {
    return file_.Get(section, key, "", 4096);
  }

 private:
  IniFile file_;
};

std::string IniText(const std::optional<std::string>& date,
                    const std::vector<std::vector<std::pair<const char*, std::string>>>& sections) {
  // The header comes first, then Date if present, then ListNumber set to the number of sections.
  // Each section `[0]`, `[1]` and so on follows after a blank line, so two entries give
  // ListNumber=2 with `[0]` and `[1]`.
  std::string text = std::string("[") + kHeader + "]\r\n";
  if (date) text += std::string(kDateKey) + "=" + IniValueText(*date) + "\r\n";
  text += std::string(kCountKey) + "=" + std::to_string(sections.size()) + "\r\n";
  for (size_t i = 0; i < sections.size(); ++i) {
    text += "\r\n[" + std::to_string(i) + "]\r\n";
    for (const auto& [key, value] : sections[i]) {
      text += std::string(key) + "=" + IniValueText(value) + "\r\n";
    }
  }
  return text;
}

// `CREATE_ALWAYS` truncates any leftover file of that name. Share mode 0 keeps others out while it
// is written.
bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  UniqueHandle file(::CreateFileW(Widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  // On failure, `release` gives the invalid value back so the wrapper does not try to close it.
  if (file.get() == INVALID_HANDLE_VALUE) {
    file.release();
    return false;
  }
  DWORD written = 0;
  // A short write counts as a failure, just as a failed call does.
  return ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                     nullptr) &&
         written == bytes.size();
}

// Gives only the numeric code, with no message text.
std::string WindowsErrorText(DWORD code) {
  return "Windows error " + std::to_string(code);
}

}  // namespace

namespace {

bool IsIniBlank(char c) {
  // `NeedsQuotes` treats these characters as blanks at either end of a value.
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1a';
}

// A value is quoted when it begins or ends with a blank, or is wrapped in a matching pair of
// quotes. So " a" and 'x' get quotes, while "" and a lone " do not.
bool NeedsQuotes(const std::string& text) {
  if (text.empty()) return false;
  if (IsIniBlank(text.front()) || IsIniBlank(text.back())) return true;
  return text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
         text.back() == text.front();
}

std::string ByteText(unsigned char byte) {
  // Printable ASCII appears quoted, such as 'K'. A space appears as ' ', and every other byte
  // appears in hex, such as 0x0A.
  if (byte >= 0x21 && byte < 0x7f) return std::string("'") + static_cast<char>(byte) + "'";
  if (byte == ' ') return "' '";
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", byte);
  return hex;
}

// Every caller passes only NUL, CR or LF, so the last branch stands for line feed.
const char* ImpossibleName(char c) {
  if (c == '\0') return "a NUL";
  if (c == '\r') return "a carriage return";
  return "a line feed";
}

}  // namespace

std::string IniValueText(const std::string& text) {
  return NeedsQuotes(text) ? "\"" + text + "\"" : text;
}

std::optional<std::string> IniValueProblem(const std::string& text) {
  // A value that will be written with quotes gets a limit one lower.
  std::size_t limit = NeedsQuotes(text) ? kMaxIniValue - 1 : kMaxIniValue;
  if (text.size() > limit) {
    return "is " + std::to_string(text.size()) + " characters long; at most " +
           std::to_string(limit) + " can be read back";
  }
  // The explicit length 3 is needed because the literal starts with NUL; without it the set would
  // be empty and nothing would be found.
  std::size_t at = text.find_first_of(std::string("\0\r\n", 3));
  if (at != std::string::npos) {
    // The position is reported 1-based.
    return "holds " + std::string(ImpossibleName(text[at])) + " at position " +
           std::to_string(at + 1);
  }
  return std::nullopt;
}

std::vector<std::string> CipherTextProblems(const std::string& plain, const std::string& cipher) {
  std::vector<std::string> problems;
  std::size_t limit = NeedsQuotes(cipher) ? kMaxIniValue - 1 : kMaxIniValue;
  if (cipher.size() > limit) {
    problems.push_back("is " + std::to_string(cipher.size()) + " characters long; at most " +
                       std::to_string(limit) + " can be read back");
  }
  // The same key enciphers every text, so the cipher byte at a position depends only on
  // the plain byte there: the plain bytes to avoid at that position follow from the key
  // stream, which is plain XOR cipher.
  for (std::size_t i = 0; i < cipher.size() && i < plain.size(); ++i) {
    char c = cipher[i];
    if (c != '\0' && c != '\r' && c != '\n') continue;
    // For example, plain 'A' (0x41) enciphered to a line feed (0x0A) gives stream 0x4B. At that
    // position the plain bytes to avoid are 'K' (which gives NUL), 'F' (which gives CR) and 'A'
    // (which gives LF).
    auto stream = static_cast<unsigned char>(plain[i] ^ c);
    std::string avoid;
    for (char impossible : {'\0', '\r', '\n'}) {
      if (!avoid.empty()) avoid += ", ";
      avoid +=
          ByteText(static_cast<unsigned char>(stream ^ static_cast<unsigned char>(impossible)));
    }
    problems.push_back("enciphers character " + std::to_string(i + 1) + " (" +
                       ByteText(static_cast<unsigned char>(plain[i])) + ") to " +
                       ImpossibleName(c) +
                       ", which an INI file cannot hold; avoid the plain characters " + avoid +
                       " at that position");
  }
  return problems;
}

bool CompileDatabase(const Database& plain, const std::string& path, clsCryptAPI2& cipher,
                     const std::string& password, std::vector<std::string>& errors) {
  // Only errors added by this call decide the result, so a caller may pass a vector that already
  // holds messages.
  size_t errorsBefore = errors.size();
  if (plain.date) {
    if (auto problem = IniValueProblem(*plain.date)) errors.push_back("the date " + *problem);
  }
  std::vector<std::vector<std::pair<const char*, std::string>>> sections;
  for (const Entry& entry : plain.entries) {
    std::vector<std::pair<const char*, std::string>> section;
    // An absent Data field is null and is skipped, so no Data key is written for that entry.
    const std::string* fields[] = {&entry.value, &entry.name, entry.data ? &*entry.data : nullptr};
    for (size_t k = 0; k < std::size(fields); ++k) {
      if (!fields[k]) continue;
      std::string stored = cipher.EncryptString(*fields[k], password);
      for (const std::string& problem : CipherTextProblems(*fields[k], stored)) {
        errors.push_back("line " + std::to_string(entry.line) + ": the cipher text of the " +
                         kEntryKeys[k] + " " + problem);
      }
      // Cipher text is kept even when it has problems, so every field is checked before the
      // refusal below.
      section.emplace_back(kEntryKeys[k], std::move(stored));
    }
    sections.push_back(std::move(section));
  }
  // Nothing is written when any value cannot be stored.
  if (errors.size() != errorsBefore) return false;

  // Write beside the target and move it into place only once it reads back exactly, so
  // a refused or broken database never replaces a good one.
  std::string temporary = path + ".partial";
  if (!WriteWholeFile(temporary, IniText(plain.date, sections))) {
    errors.push_back("cannot write " + temporary + ": " + WindowsErrorText(::GetLastError()));
    ::DeleteFileW(Widen(temporary).c_str());
    return false;
  }
  // Read back as the guard reads: the same reader, the same buffer, and only through the
  // fast path that does not depend on the platform.
  IniReader reader(temporary);
  // A file that is not in the plain form is recorded as an error, but the values are still read
  // back so all their errors are reported too.
  if (!reader.file().plain()) {
    errors.push_back("the written file is not in the plain form: " +
                     reader.file().notPlainReason());
  }
  auto readBack = [&](const std::string& section, const std::string& key,
                      const std::string& expected, const std::string& where) {
    // Values are compared with the unquoted text, so this also checks that the reader strips the
    // quotes `IniValueText` added.
    if (reader.file().Get(section, key, "") != expected) {
      errors.push_back(where + ": " + key + " does not read back unchanged from the INI file");
    }
  };
  if (plain.date) readBack(kHeader, kDateKey, *plain.date, "the header");
  readBack(kHeader, kCountKey, std::to_string(sections.size()), "the header");
  for (size_t i = 0; i < sections.size(); ++i) {
    for (const auto& [key, value] : sections[i]) {
      // `sections[i]` was built from `plain.entries[i]` in order, so the index gives that entry's
      // source line.
      readBack(std::to_string(i), key, value, "line " + std::to_string(plain.entries[i].line));
    }
  }
  // Any read-back error deletes the partial file and leaves the existing target untouched.
  if (errors.size() != errorsBefore) {
    ::DeleteFileW(Widen(temporary).c_str());
    return false;
  }
  // `MOVEFILE_REPLACE_EXISTING` replaces the old database; `MOVEFILE_WRITE_THROUGH` waits until
  // the move is on disk before returning.
  if (!::MoveFileExW(Widen(temporary).c_str(), Widen(path).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    errors.push_back("cannot create " + path + ": " + WindowsErrorText(::GetLastError()));
    ::DeleteFileW(Widen(temporary).c_str());
    return false;
  }
  return true;
}

LoadedDatabase LoadDatabase(const std::string& path, clsCryptAPI2& cipher,
                            const std::string& password) {
  LoadedDatabase loaded;
  // Problems are collected; the function returns early only where later checks have nothing to
  // work on.
  auto problem = [&loaded](std::string text) { loaded.problems.push_back(std::move(text)); };

  DWORD attributes = ::GetFileAttributesW(Widen(path).c_str());
  // A missing path and a directory both give the same single problem.
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    problem("cannot read " + path + ": no such file");
    return loaded;
  }
  IniReader reader(path);
  // This is recorded as a problem, but loading continues.
  if (!reader.file().plain()) {
    problem("the file is not in the plain form qfdb writes (" + reader.file().notPlainReason() +
            "); the guard reads it through the slower platform functions");
  }
  std::vector<std::string> sections = reader.Sections();
  if (!Contains(sections, kHeader)) {
    problem("there is no [Header] section");
    return loaded;
  }
  std::vector<std::string> headerKeys = reader.Keys(kHeader);
  if (Contains(headerKeys, kDateKey)) {
    std::string date = reader.Value(kHeader, kDateKey);
    if (date.empty()) problem("the date is empty");
    if (auto bad = PlainFieldProblem(date)) problem("the date " + *bad);
    // The date is kept even when it is empty or flagged, so the caller still sees it.
    loaded.database.date = date;
  }
  if (!Contains(headerKeys, kCountKey)) {
    problem("the header has no ListNumber");
    return loaded;
  }
  std::string countText = reader.Value(kHeader, kCountKey);
  // Only canonical digits are accepted here, so `05` is refused even though `ParseInt32` would
  // read it.
  loaded.count = CanonicalCount(countText);
  if (!loaded.count) {
    problem("ListNumber \"" + countText + "\" is not a decimal count");
    return loaded;
  }
  const std::int32_t count = *loaded.count;
  for (const std::string& key : headerKeys) {
    if (!SameName(key, kDateKey) && !SameName(key, kCountKey)) {
      problem("unexpected key " + key + " in [Header]");
    }
  }

  // Every index is below `count`, and the ordered set walks them ascending, so entries come out in
  // section order.
  std::set<std::int32_t> present;
  for (const std::string& section : sections) {
    if (SameName(section, kHeader)) continue;
    std::optional<std::int32_t> index = CanonicalCount(section);
    // A numeric name at or past `count` lies beyond ListNumber; any other name is unexpected.
    if (index && *index < count) {
      present.insert(*index);
    } else if (index) {
      problem("section [" + section + "] lies beyond ListNumber " + std::to_string(count));
    } else {
      problem("unexpected section [" + section + "]");
    }
  }
  // ListNumber may be huge; name a few missing sections and count the rest.
  std::int64_t missing =
      static_cast<std::int64_t>(count) - static_cast<std::int64_t>(present.size());
  // `present.size()` never exceeds `count`, so `missing` is zero or more. With ListNumber 1000000
  // and 2 sections present, 10 are named and the other 999988 are counted.
  if (missing > 0) {
    int named = 0;
    // The scan stops after ten missing indices, so it need not run to the full count.
    for (std::int32_t i = 0; i < count && named < 10; ++i) {
      if (!present.count(i)) {
        problem("section [" + std::to_string(i) + "] is missing");
        ++named;
      }
    }
    if (missing > named) {
      problem(std::to_string(missing - named) + " further sections below ListNumber " +
              std::to_string(count) + " are missing");
    }
  }

  for (std::int32_t i : present) {
    const std::string section = std::to_string(i);
    std::vector<std::string> keys = reader.Keys(section);
    for (const std::string& key : keys) {
      if (std::none_of(std::begin(kEntryKeys), std::end(kEntryKeys),
                       [&](const char* known) { return SameName(key, known); })) {
        problem("unexpected key " + key + " in [" + section + "]");
      }
    }
    Entry entry;
    bool complete = true;
    for (size_t k = 0; k < std::size(kEntryKeys); ++k) {
      const std::string where = std::string(kEntryKeys[k]) + " of [" + section + "]";
      if (!Contains(keys, kEntryKeys[k])) {
        // Value and Name are required; a missing Data is allowed and adds no problem.
        if (k < 2) {
          problem(where + " is missing");
          complete = false;
        }
        continue;
      }
      std::string stored = reader.Value(section, kEntryKeys[k]);
      // A value that is too long is flagged but still deciphered in full.
      if (stored.size() > kMaxIniValue) {
        problem(where + " is " + std::to_string(stored.size()) +
                " characters long; the guard reads only the first " + std::to_string(kMaxIniValue));
      }
      // Deciphered bytes that are not valid UTF-8 are read as Windows-1252.
      std::string text = Utf8OrWindows1252(cipher.DecryptString(stored, password));
      if (k == 0) entry.value = std::move(text);
      if (k == 1) entry.name = std::move(text);
      if (k == 2) entry.data = std::move(text);
    }
    // An entry missing Value or Name is dropped. A complete entry is kept even when
    // `EntryProblems` flags it.
    if (!complete) continue;
    for (const std::string& bad : EntryProblems(entry)) {
      problem("[" + section + "] does not decipher to a sound entry: " + bad);
    }
    loaded.database.entries.push_back(std::move(entry));
  }
  return loaded;
}

}  // namespace quillfence::qfdb
