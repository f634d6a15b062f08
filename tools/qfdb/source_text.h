// The plain-text form of a database: an optional "Date: <text>" header line, then one
// entry a line as value<TAB>name[<TAB>data]. Blank lines and lines that start with '#' are
// ignored. The same form is what `qfdb list` prints, so a listing compiles again.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillfence::qfdb {

struct Entry {
  std::string value;
  std::string name;
  std::optional<std::string> data;  // absent: the section gets no Data key
  int line = 0;                     // source line, for messages; 0 when read from a file
};

struct Database {
  std::optional<std::string> date;
  std::vector<Entry> entries;
};

// Parses source text. Every problem found is appended to errors as "line N: reason".
Database ParseSource(const std::string& text, std::vector<std::string>& errors);

// The source form of a database (LF line ends).
std::string FormatSource(const Database& database);

// Why a plain field cannot be written in the source form (nullopt when it can). Fields
// are printable text: control characters would break the line format or are refused.
std::optional<std::string> PlainFieldProblem(const std::string& text);

// Why an entry cannot be written in the source form and read back as the same entry.
std::vector<std::string> EntryProblems(const Entry& entry);

}  // namespace quillfence::qfdb
