#include "ini_database.h"

#include <windows.h>

#include <algorithm>
#include <set>

#include "win/strings.h"
#include "win/unique.h"

namespace quillfence::qfdb {
namespace {

constexpr char kHeader[] = "Header";
constexpr char kDateKey[] = "Date";
constexpr char kCountKey[] = "ListNumber";
constexpr const char* kEntryKeys[] = {"Value", "Name", "Data"};

// Section and key names are matched without regard to case by the INI functions.
bool SameName(const std::string& a, const std::string& b) {
  return ToUpperAscii(a) == ToUpperAscii(b);
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& n) { return SameName(n, name); });
}

// "0", "1", ... as the sections are named: digits only, no sign, no leading zero.
std::optional<std::int32_t> CanonicalCount(const std::string& text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  if (text.size() > 1 && text[0] == '0') return std::nullopt;
  if (text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return ParseInt32(text);
}

// A NUL-separated list as GetPrivateProfileSectionNamesA and a key enumeration return it.
template <typename Read>
std::vector<std::string> ReadNameList(Read read) {
  std::vector<char> buffer(4096);
  DWORD n = 0;
  // Both calls report a list cut short by returning the buffer size minus two.
  while ((n = read(buffer.data(), static_cast<DWORD>(buffer.size()))) + 2 >= buffer.size()) {
    buffer.resize(buffer.size() * 2);
  }
  std::vector<std::string> names;
  for (size_t at = 0; at < n;) {
    std::string name(buffer.data() + at);
    at += name.size() + 1;
    names.push_back(std::move(name));
  }
  return names;
}

class IniReader {
 public:
  explicit IniReader(std::string path) : path_(std::move(path)) {}

  std::vector<std::string> Sections() const {
    return ReadNameList([&](char* buffer, DWORD size) {
      return ::GetPrivateProfileSectionNamesA(buffer, size, path_.c_str());
    });
  }
  std::vector<std::string> Keys(const std::string& section) const {
    return ReadNameList([&](char* buffer, DWORD size) {
      return ::GetPrivateProfileStringA(section.c_str(), nullptr, "", buffer, size, path_.c_str());
    });
  }
  // Read with more room than the guard has, so that an overlong value shows as such.
  std::string Value(const std::string& section, const std::string& key) const {
    std::vector<char> buffer(4096);
    DWORD n = ::GetPrivateProfileStringA(section.c_str(), key.c_str(), "", buffer.data(),
                                         static_cast<DWORD>(buffer.size()), path_.c_str());
    return std::string(buffer.data(), n);
  }

 private:
  std::string path_;
};

std::string IniText(const std::optional<std::string>& date,
                    const std::vector<std::vector<std::pair<const char*, std::string>>>& sections) {
  std::string text = std::string("[") + kHeader + "]\r\n";
  if (date) text += std::string(kDateKey) + "=" + *date + "\r\n";
  text += std::string(kCountKey) + "=" + std::to_string(sections.size()) + "\r\n";
  for (size_t i = 0; i < sections.size(); ++i) {
    text += "\r\n[" + std::to_string(i) + "]\r\n";
    for (const auto& [key, value] : sections[i]) text += std::string(key) + "=" + value + "\r\n";
  }
  return text;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  UniqueHandle file(::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    file.release();
    return false;
  }
  DWORD written = 0;
  return ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                     nullptr) &&
         written == bytes.size();
}

std::string WindowsErrorText(DWORD code) {
  return "Windows error " + std::to_string(code);
}

}  // namespace

std::optional<std::string> IniValueProblem(const std::string& text) {
  auto strippedAtEnd = [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '\x1a';
  };
  if (text.size() > kMaxIniValue) {
    return "is " + std::to_string(text.size()) + " characters long; at most " +
           std::to_string(kMaxIniValue) + " can be read back";
  }
  if (text.find('\0') != std::string::npos) return std::string("contains a NUL character");
  if (text.find_first_of("\r\n") != std::string::npos) return std::string("contains a line break");
  if (text.empty()) return std::nullopt;
  if (strippedAtEnd(text.front())) return std::string("starts with a blank or control character");
  if (strippedAtEnd(text.back())) return std::string("ends with a blank or control character");
  if ((text.front() == '"' || text.front() == '\'') && text.back() == text.front()) {
    return std::string("starts and ends with the same quote character");
  }
  return std::nullopt;
}

bool CompileDatabase(const Database& plain, const std::string& path, clsCryptAPI2& cipher,
                     const std::string& password, std::vector<std::string>& errors) {
  size_t errorsBefore = errors.size();
  if (plain.date) {
    if (auto problem = IniValueProblem(*plain.date)) errors.push_back("the date " + *problem);
  }
  std::vector<std::vector<std::pair<const char*, std::string>>> sections;
  for (const Entry& entry : plain.entries) {
    std::vector<std::pair<const char*, std::string>> section;
    const std::string* fields[] = {&entry.value, &entry.name, entry.data ? &*entry.data : nullptr};
    for (size_t k = 0; k < std::size(fields); ++k) {
      if (!fields[k]) continue;
      std::string stored = cipher.EncryptString(*fields[k], password);
      if (auto problem = IniValueProblem(stored)) {
        errors.push_back("line " + std::to_string(entry.line) + ": the cipher text of the " +
                         kEntryKeys[k] + " " + *problem +
                         ", so an INI file cannot hold it; change the text");
      }
      section.emplace_back(kEntryKeys[k], std::move(stored));
    }
    sections.push_back(std::move(section));
  }
  if (errors.size() != errorsBefore) return false;

  // Write beside the target and move it into place only once it reads back exactly, so
  // a refused or broken database never replaces a good one.
  std::string temporary = path + ".partial";
  if (!WriteWholeFile(temporary, IniText(plain.date, sections))) {
    errors.push_back("cannot write " + temporary + ": " + WindowsErrorText(::GetLastError()));
    ::DeleteFileA(temporary.c_str());
    return false;
  }
  IniReader reader(temporary);
  auto readBack = [&](const std::string& section, const std::string& key,
                      const std::string& expected, const std::string& where) {
    if (reader.Value(section, key) != expected) {
      errors.push_back(where + ": " + key + " does not read back unchanged from the INI file");
    }
  };
  if (plain.date) readBack(kHeader, kDateKey, *plain.date, "the header");
  readBack(kHeader, kCountKey, std::to_string(sections.size()), "the header");
  for (size_t i = 0; i < sections.size(); ++i) {
    for (const auto& [key, value] : sections[i]) {
      readBack(std::to_string(i), key, value, "line " + std::to_string(plain.entries[i].line));
    }
  }
  if (errors.size() != errorsBefore) {
    ::DeleteFileA(temporary.c_str());
    return false;
  }
  if (!::MoveFileExA(temporary.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    errors.push_back("cannot create " + path + ": " + WindowsErrorText(::GetLastError()));
    ::DeleteFileA(temporary.c_str());
    return false;
  }
  return true;
}

LoadedDatabase LoadDatabase(const std::string& path, clsCryptAPI2& cipher,
                            const std::string& password) {
  LoadedDatabase loaded;
  auto problem = [&loaded](std::string text) { loaded.problems.push_back(std::move(text)); };

  DWORD attributes = ::GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    problem("cannot read " + path + ": no such file");
    return loaded;
  }
  IniReader reader(path);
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
    loaded.database.date = date;
  }
  if (!Contains(headerKeys, kCountKey)) {
    problem("the header has no ListNumber");
    return loaded;
  }
  std::string countText = reader.Value(kHeader, kCountKey);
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

  std::set<std::int32_t> present;
  for (const std::string& section : sections) {
    if (SameName(section, kHeader)) continue;
    std::optional<std::int32_t> index = CanonicalCount(section);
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
  if (missing > 0) {
    int named = 0;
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
        if (k < 2) {
          problem(where + " is missing");
          complete = false;
        }
        continue;
      }
      std::string stored = reader.Value(section, kEntryKeys[k]);
      if (stored.size() > kMaxIniValue) {
        problem(where + " is " + std::to_string(stored.size()) +
                " characters long; the guard reads only the first " + std::to_string(kMaxIniValue));
      }
      std::string text = cipher.DecryptString(stored, password);
      if (k == 0) entry.value = std::move(text);
      if (k == 1) entry.name = std::move(text);
      if (k == 2) entry.data = std::move(text);
    }
    if (!complete) continue;
    for (const std::string& bad : EntryProblems(entry)) {
      problem("[" + section + "] does not decipher to a sound entry: " + bad);
    }
    loaded.database.entries.push_back(std::move(entry));
  }
  return loaded;
}

}  // namespace quillfence::qfdb
