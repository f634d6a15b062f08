/*
 * Turns the plain-text source form into a Database and back again. ParseSource walks the text one
 * line at a time. It drops blank lines and '#' comments and accepts a single Date line, which must
 * come before any entry. Every other line is split on tabs into an Entry, which is kept only if
 * EntryProblems finds nothing wrong. FormatSource prints the same form, and EntryProblems refuses
 * any entry whose printed line would read back as a comment, a Date line, a blank line or a
 * different entry, so a listing parses again to the same entries.
 */
#include "source_text.h"

#include <string_view>

namespace quillfence::qfdb {
namespace {

constexpr std::string_view kDatePrefix = "Date:";

// Also true for an empty line, because find_first_not_of on an empty view gives npos.
bool IsBlankLine(std::string_view line) {
  return line.find_first_not_of(" \t") == std::string_view::npos;
}

// Returns an empty view when the text holds only spaces and tabs; otherwise " a b\t" becomes "a
// b".
std::string_view TrimSpacesAndTabs(std::string_view text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Always yields at least one field, and a trailing tab counts: "a\tb\t" gives "a", "b" and "".
std::vector<std::string> SplitTabs(std::string_view line) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    size_t tab = line.find('\t', start);
    // A count of npos takes the rest of the line.
    fields.emplace_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

}  // namespace

std::optional<std::string> PlainFieldProblem(const std::string& text) {
  for (unsigned char c : text) {
    // Refuses bytes 0x00-0x1F and DEL only, so bytes from 0x80 up pass and UTF-8 or Windows-1252
    // text is kept as it is.
    if (c < 0x20 || c == 0x7f) return "holds a control character";
  }
  return std::nullopt;
}

std::vector<std::string> EntryProblems(const Entry& entry) {
  std::vector<std::string> problems;
  if (entry.value.empty()) problems.push_back("the value is empty");
  if (entry.name.empty()) problems.push_back("the name is empty");
  if (auto problem = PlainFieldProblem(entry.value)) problems.push_back("the value " + *problem);
  if (auto problem = PlainFieldProblem(entry.name)) problems.push_back("the name " + *problem);
  if (entry.data) {
    if (auto problem = PlainFieldProblem(*entry.data)) problems.push_back("the data " + *problem);
  }
  // A listing has to read back as the same entry, so a value may not look like the other
  // kinds of line.
  if (entry.value.starts_with('#')) problems.push_back("the value starts with '#' (a comment)");
  if (entry.value.starts_with(kDatePrefix)) {
    problems.push_back("the value starts with \"Date:\" (the header line)");
  }
  // An empty value is already reported above. This catches a value of blanks only whose name and
  // data are blank too, since its printed line would be skipped as a blank line.
  if (!entry.value.empty() && IsBlankLine(entry.value) && IsBlankLine(entry.name) &&
      (!entry.data || IsBlankLine(*entry.data))) {
    problems.push_back("the entry is only blanks");
  }
  return problems;
}

Database ParseSource(const std::string& text, std::vector<std::string>& errors) {
  Database database;
  auto fail = [&errors](int line, const std::string& reason) {
    errors.push_back("line " + std::to_string(line) + ": " + reason);
  };

  size_t start = 0;
  int lineNumber = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    // After the last line start runs past text.size(), which ends the loop; a final line with no
    // '\n' is still read.
    start = end + 1;
    ++lineNumber;
    // Strips the '\r' so CRLF line ends parse the same as LF ones.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    // front() is safe here because an empty line has already counted as blank.
    if (IsBlankLine(line) || line.front() == '#') continue;
    if (line.starts_with(kDatePrefix)) {
      std::string date(TrimSpacesAndTabs(line.substr(kDatePrefix.size())));
      if (!database.entries.empty()) {
        fail(lineNumber, "the Date line must come before the first entry");
      } else if (database.date) {
        fail(lineNumber, "a second Date line");
      } else if (date.empty()) {
        fail(lineNumber, "the Date line has no text");
      } else if (auto problem = PlainFieldProblem(date)) {
        fail(lineNumber, "the date " + *problem);
      } else {
        database.date = date;
      }
      continue;
    }

    std::vector<std::string> fields = SplitTabs(line);
    // A line with no tab, or with three or more tabs, is refused.
    if (fields.size() < 2 || fields.size() > 3) {
      fail(lineNumber, "expected value<TAB>name or value<TAB>name<TAB>data, found " +
                           std::to_string(fields.size()) + " tab-separated field(s)");
      continue;
    }
    Entry entry{std::move(fields[0]), std::move(fields[1]), std::nullopt, lineNumber};
    if (fields.size() == 3) entry.data = std::move(fields[2]);
    std::vector<std::string> problems = EntryProblems(entry);
    for (const std::string& problem : problems) fail(lineNumber, problem);
    // An entry with problems is dropped, but parsing goes on so that every error is reported in
    // one run.
    if (problems.empty()) database.entries.push_back(std::move(entry));
  }
  return database;
}

std::string FormatSource(const Database& database) {
  std::string text;
  // Printed as "Date: text"; the parser trims that blank off again.
  if (database.date) text += std::string(kDatePrefix) + " " + *database.date + "\n";
  for (const Entry& entry : database.entries) {
    text += entry.value + "\t" + entry.name;
    if (entry.data) text += "\t" + *entry.data;
    text += "\n";
  }
  return text;
}

}  // namespace quillfence::qfdb
