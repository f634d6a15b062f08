// Writes small enciphered databases for the engine tests, the way the shipped ones are
// laid out.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "build_settings.h"
#include "cipher/clsCryptAPI2.h"
#include "engine/spyware_databases.h"
#include "settings/ini_file.h"
#include "support/sandbox.h"
#include "win/text.h"

namespace quillfence::test {

struct DatabaseEntry {
  std::string value;
  std::string name;
};

// True when an INI value can hold the cipher text (in quotes where its ends need them).
inline bool IniSafe(const std::string& text) {
  return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

// As the database tool writes a value: quoted when blanks or a quote pair at its ends
// would be lost otherwise.
inline std::string IniValue(const std::string& text) {
  auto blank = [](char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1a';
  };
  bool quote = !text.empty() && (blank(text.front()) || blank(text.back()));
  quote = quote || (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
                    text.back() == text.front());
  return quote ? "\"" + text + "\"" : text;
}

// The header line for ListNumber is written as given, so tests can tamper with it.
inline void WriteDatabase(clsCryptAPI2& cipher, const TempDir& dir, const std::string& file,
                          const std::string& date, const std::string& listNumber,
                          const std::vector<DatabaseEntry>& entries) {
  std::string content = "[Header]\r\n";
  if (!date.empty()) content += "Date=" + date + "\r\n";
  if (!listNumber.empty()) content += "ListNumber=" + listNumber + "\r\n";
  for (size_t i = 0; i < entries.size(); ++i) {
    content += "[" + std::to_string(i) + "]\r\n";
    const std::pair<const char*, const std::string*> keys[] = {{"Value", &entries[i].value},
                                                               {"Name", &entries[i].name}};
    for (const auto& [key, plain] : keys) {
      if (plain->empty()) continue;  // leave the key out
      std::string enciphered = cipher.EncryptString(*plain, build::kDatabasePassword);
      ASSERT_TRUE(IniSafe(enciphered)) << "pick another test text than " << *plain;
      content += std::string(key) + "=" + IniValue(enciphered) + "\r\n";
    }
  }
  dir.Write(file, content);
}

// Entry i as the guard once deciphered every entry at load: the Value of section i (the
// text "n/a" when there is none), deciphered, and read as UTF-8 or else Windows-1252.
inline std::string DecipheredEntry(clsCryptAPI2& cipher, const IniFile& file, std::size_t i) {
  return Utf8OrWindows1252(
      cipher.DecryptString(file.Get(std::to_string(i), "Value", "n/a"), build::kDatabasePassword));
}

// A database's entries as a list, entry i in place i, made from lookups of the values
// given: an entry that none of them finds reads "(not found)".
inline std::vector<std::string> FoundEntries(const SpywareDatabases& databases, DatabaseKind kind,
                                             const std::vector<std::string>& values) {
  std::vector<std::string> entries(databases.EntryCount(kind), "(not found)");
  for (const std::string& value : values) {
    for (std::size_t i : databases.Find(kind, value)) entries.at(i) = value;
  }
  return entries;
}

}  // namespace quillfence::test
