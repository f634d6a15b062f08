// The encrypted INI form of a database, as the guard reads it: [Header] with Date and
// ListNumber, then sections [0]..[n-1] with Value, Name and Data, each the cipher text of
// the plain field. Reading goes through GetPrivateProfileStringA, like the guard's.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cipher/clsCryptAPI2.h"
#include "source_text.h"

namespace quillfence::qfdb {

// The guard reads values into a 255-character buffer.
inline constexpr size_t kMaxIniValue = 254;

// Why a text would not come back unchanged from GetPrivateProfileStringA (nullopt when
// it would): a line break or NUL ends or splits the line, blanks and a few control
// characters at either end are stripped, and a pair of quotes around it is removed.
std::optional<std::string> IniValueProblem(const std::string& text);

// Enciphers the database and writes it to path (a full path). On any problem nothing is
// left at path except what was there before, and errors say which line and why.
bool CompileDatabase(const Database& plain, const std::string& path, clsCryptAPI2& cipher,
                     const std::string& password, std::vector<std::string>& errors);

struct LoadedDatabase {
  Database database;                  // the entries that could be read, deciphered
  std::optional<std::int32_t> count;  // ListNumber, when it is a sane count
  std::vector<std::string> problems;  // empty when the file is sound
};

// Reads and checks a database file (a full path).
LoadedDatabase LoadDatabase(const std::string& path, clsCryptAPI2& cipher,
                            const std::string& password);

}  // namespace quillfence::qfdb
