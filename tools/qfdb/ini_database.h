// The encrypted INI form of a database, as the guard reads it: [Header] with Date and
// ListNumber, then sections [0]..[n-1] with Value, Name and Data, each the cipher text of
// the plain field. A cipher text that blanks or a pair of quotes at its ends would change
// is written inside one more pair of quotes, which every reader removes. Reading goes
// through the guard's own INI reader.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cipher/clsCryptAPI2.h"
#include "source_text.h"

namespace quillfence::qfdb {

// The guard reads values into a 255-character buffer.
inline constexpr size_t kMaxIniValue = 254;

// The text written after "key=" for a value: quoted when blanks or a pair of quotes at
// its ends would otherwise be lost.
std::string IniValueText(const std::string& text);

// Why a text cannot be stored so that it reads back unchanged (nullopt when it can): a
// NUL or line break, or more than the guard's buffer holds.
std::optional<std::string> IniValueProblem(const std::string& text);

// The same for the cipher text of plain text, naming at each position that cannot be
// stored the plain characters to avoid there.
std::vector<std::string> CipherTextProblems(const std::string& plain, const std::string& cipher);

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
