#include "places/firefox_prefs.h"

#include <algorithm>

namespace quillfence {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool AtEnd() const { return at_ >= text_.size(); }
  std::size_t at() const { return at_; }

  // Blanks and the three kinds of comment.
  void SkipBlanks() {
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (IsBlank(c)) {
        ++at_;
      } else if (c == '#' || text_.compare(at_, 2, "//") == 0) {
        const std::size_t end = text_.find('\n', at_);
        at_ = end == std::string_view::npos ? text_.size() : end + 1;
      } else if (text_.compare(at_, 2, "/*") == 0) {
        const std::size_t end = text_.find("*/", at_ + 2);
        at_ = end == std::string_view::npos ? text_.size() : end + 2;
      } else {
        return;
      }
    }
  }

  bool Take(char c) {
    SkipBlanks();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }

  std::string_view Word() {
    SkipBlanks();
    const std::size_t start = at_;
    while (at_ < text_.size() &&
           ((text_[at_] >= 'a' && text_[at_] <= 'z') || (text_[at_] >= 'A' && text_[at_] <= 'Z') ||
            (text_[at_] >= '0' && text_[at_] <= '9') || text_[at_] == '_' || text_[at_] == '-' ||
            text_[at_] == '+' || text_[at_] == '.')) {
      ++at_;
    }
    return text_.substr(start, at_ - start);
  }

  // A quoted string with Firefox's escapes; false when it is not one or never ends. With
  // out null the string is only passed over (a pref that is not wanted): the same checks,
  // nothing kept.
  bool String(std::string* out) {
    SkipBlanks();
    if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\'')) return false;
    const char quote = text_[at_++];
    if (out) out->clear();
    while (at_ < text_.size()) {
      // The plain run up to the next quote or escape in one step.
      std::size_t stop = at_;
      while (stop < text_.size() && text_[stop] != quote && text_[stop] != '\\') ++stop;
      if (out) out->append(text_.data() + at_, stop - at_);
      at_ = stop;
      if (at_ >= text_.size()) return false;
      if (text_[at_++] == quote) return true;
      if (at_ >= text_.size()) return false;
      const char e = text_[at_++];
      switch (e) {
        case 'n':
          Append(out, '\n');
          break;
        case 'r':
          Append(out, '\r');
          break;
        case 't':
          Append(out, '\t');
          break;
        case 'x': {
          unsigned value = 0;
          if (!Hex(2, value)) return false;
          if (out) AppendUtf8(*out, value);
          break;
        }
        case 'u': {
          unsigned value = 0;
          if (!Hex(4, value)) return false;
          // A surrogate pair is two escapes.
          if (value >= 0xD800 && value < 0xDC00 && text_.compare(at_, 2, "\\u") == 0) {
            const std::size_t keep = at_;
            at_ += 2;
            unsigned low = 0;
            if (Hex(4, low) && low >= 0xDC00 && low < 0xE000) {
              value = 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00);
            } else {
              at_ = keep;
            }
          }
          if (out) AppendUtf8(*out, value);
          break;
        }
        default:
          Append(out, e);  // \\, \", \' and anything else stand for themselves
      }
    }
    return false;
  }

  // Passes over a statement that could not be read, through its semicolon outside quotes
  // or the end of its line, whichever comes first.
  void Recover(std::size_t from) {
    at_ = from;
    char quote = 0;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '\n') return;  // a string left open ends with its line here
      if (quote) {
        if (c == '\\') {
          ++at_;
        } else if (c == quote) {
          quote = 0;
        }
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == ';') {
        return;
      }
    }
  }

 private:
  bool Hex(int digits, unsigned& value) {
    if (at_ + static_cast<std::size_t>(digits) > text_.size()) return false;
    for (int i = 0; i < digits; ++i) {
      const char c = text_[at_++];
      value <<= 4;
      if (c >= '0' && c <= '9')
        value |= static_cast<unsigned>(c - '0');
      else if (c >= 'a' && c <= 'f')
        value |= static_cast<unsigned>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        value |= static_cast<unsigned>(c - 'A' + 10);
      else
        return false;
    }
    return true;
  }
  static void Append(std::string* out, char c) {
    if (out) *out += c;
  }
  static void AppendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

bool IsNumber(std::string_view word) {
  std::size_t i = (!word.empty() && (word[0] == '-' || word[0] == '+')) ? 1 : 0;
  if (i >= word.size()) return false;
  return std::all_of(word.begin() + static_cast<std::ptrdiff_t>(i), word.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

std::string Escaped(const std::string& value) {
  std::string out;
  out.reserve(value.size() + 2);
  for (char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The line ending the file uses, "\n" when it has none yet.
std::string_view LineEndOf(std::string_view text) {
  const std::size_t newline = text.find('\n');
  return newline != std::string_view::npos && newline > 0 && text[newline - 1] == '\r' ? "\r\n"
                                                                                       : "\n";
}

}  // namespace

std::vector<PrefStatement> ParsePrefs(std::string_view text,
                                      const std::vector<std::string>& wanted) {
  std::vector<PrefStatement> statements;
  Scanner scanner(text);
  // One name buffer for the whole file; a value is unescaped only for a wanted name, so a
  // large prefs.js of other prefs costs no allocation per statement.
  std::string name;
  std::string value;
  while (true) {
    scanner.SkipBlanks();
    if (scanner.AtEnd()) break;
    const std::size_t begin = scanner.at();
    const std::string_view kind = scanner.Word();
    bool read = (kind == "user_pref" || kind == "pref" || kind == "sticky_pref") &&
                scanner.Take('(') && scanner.String(&name) && scanner.Take(',');
    const bool isWanted =
        read && (wanted.empty() || std::find(wanted.begin(), wanted.end(), name) != wanted.end());
    PrefType type = PrefType::kString;
    if (read) {
      scanner.SkipBlanks();
      if (scanner.String(isWanted ? &value : nullptr)) {
        type = PrefType::kString;
      } else {
        const std::string_view word = scanner.Word();
        if (word == "true" || word == "false") {
          type = PrefType::kBoolean;
        } else if (IsNumber(word)) {
          type = PrefType::kNumber;
        } else {
          read = false;
        }
        if (isWanted) value = word;
      }
      read = read && scanner.Take(')') && scanner.Take(';');
    }
    if (!read) {
      scanner.Recover(begin + (kind.empty() ? 1 : kind.size()));
      continue;
    }
    if (!isWanted) continue;
    PrefStatement& statement = statements.emplace_back();
    statement.name = name;
    statement.type = type;
    statement.value = value;
    statement.begin = begin;
    statement.end = scanner.at();
  }
  return statements;
}

const PrefStatement* LastPref(const std::vector<PrefStatement>& statements,
                              const std::string& name) {
  for (auto it = statements.rbegin(); it != statements.rend(); ++it) {
    if (it->name == name) return &*it;
  }
  return nullptr;
}

std::string PrefLine(const std::string& name, PrefType type, const std::string& value) {
  std::string written = type == PrefType::kString ? "\"" + Escaped(value) + "\"" : value;
  return "user_pref(\"" + Escaped(name) + "\", " + written + ");";
}

std::string WithPref(std::string_view text, const std::string& name, PrefType type,
                     const std::string& value) {
  const std::vector<PrefStatement> statements = ParsePrefs(text, {name});
  const std::string line = PrefLine(name, type, value);
  std::string out(text);
  if (const PrefStatement* last = LastPref(statements, name)) {
    out.replace(last->begin, last->end - last->begin, line);
    // A statement left broken before it (a string running over lines) can close inside
    // the line put in its place; then the line is added at the end instead, where the
    // last statement wins.
    if (PrefReadsAs(out, name, type, value)) return out;
    out = text;
  }
  const std::string_view end = LineEndOf(text);
  if (!out.empty() && out.back() != '\n') out += end;
  const std::size_t lineAt = out.size();
  out += line;
  out += end;
  // A file that ends inside a comment left open would hide the line from Firefox: the
  // comment is closed first.
  if (!PrefReadsAs(out, name, type, value)) out.insert(lineAt, "*/" + std::string(end));
  return out;
}

bool PrefReadsAs(std::string_view text, const std::string& name, PrefType type,
                 const std::string& value) {
  const std::vector<PrefStatement> statements = ParsePrefs(text, {name});
  const PrefStatement* last = LastPref(statements, name);
  return last && last->type == type && last->value == value;
}

std::string WithoutPref(std::string_view text, const std::string& name) {
  const std::vector<PrefStatement> statements = ParsePrefs(text, {name});
  std::string out(text);
  // From the last, so that the offsets before stay true.
  for (auto it = statements.rbegin(); it != statements.rend(); ++it) {
    std::size_t begin = it->begin;
    std::size_t end = it->end;
    std::size_t lineStart = begin;
    while (lineStart > 0 && (out[lineStart - 1] == ' ' || out[lineStart - 1] == '\t')) --lineStart;
    std::size_t lineEnd = end;
    while (lineEnd < out.size() && (out[lineEnd] == ' ' || out[lineEnd] == '\t')) ++lineEnd;
    const bool startsLine = lineStart == 0 || out[lineStart - 1] == '\n';
    const bool endsLine =
        lineEnd == out.size() || out[lineEnd] == '\n' || out.compare(lineEnd, 2, "\r\n") == 0;
    if (startsLine && endsLine) {
      begin = lineStart;
      end = lineEnd;
      if (out.compare(end, 2, "\r\n") == 0)
        end += 2;
      else if (end < out.size())
        end += 1;
    }
    out.erase(begin, end - begin);
  }
  return out;
}

}  // namespace quillfence
