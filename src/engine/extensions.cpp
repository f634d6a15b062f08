#include "engine/extensions.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

namespace quillfence {
namespace {

constexpr std::string_view kBlanks = " \t\r\n";

std::string_view Trim(std::string_view text) {
  std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// A reader for just the part of JSON that ExtensionSettings needs. It accepts what the
// browsers accept beyond the standard (comments, a comma before a closing bracket), so
// that text a browser would act on is never missed here. Every step consumes input or
// fails, and nesting is bounded, so hostile text ends in a failure, not a hang or a crash.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  std::optional<std::vector<ForcedExtension>> ReadSettings() {
    // A byte order mark is no part of the text.
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    std::vector<ForcedExtension> forced;
    std::vector<std::string> keys;  // parallel to forced: the key each entry came from
    bool ok = ReadObject([&](const std::string& key) -> bool {
      // A later entry of the same key replaces the earlier one.
      for (std::size_t i = forced.size(); i-- > 0;) {
        if (keys[i] == key) {
          forced.erase(forced.begin() + static_cast<std::ptrdiff_t>(i));
          keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(i));
        }
      }
      Entry entry;
      if (!ReadEntry(entry)) return false;
      if (!entry.forced) return true;
      std::string_view ids = key;
      while (!ids.empty()) {
        std::size_t comma = ids.find(',');
        std::string_view id = Trim(ids.substr(0, comma));
        if (!id.empty()) {
          forced.push_back({std::string(id), entry.url});
          keys.push_back(key);
        }
        ids = comma == std::string_view::npos ? std::string_view() : ids.substr(comma + 1);
      }
      return true;
    });
    if (!ok) return std::nullopt;
    SkipSpace();
    if (pos_ != text_.size()) return std::nullopt;
    return forced;
  }

 private:
  static constexpr int kMaxDepth = 64;

  struct Entry {
    bool forced = false;
    std::string url;
  };

  // The value of one member: an object whose fields say how the extension is installed;
  // any other value names nothing forced.
  bool ReadEntry(Entry& entry) {
    SkipSpace();
    if (Peek() != '{') return SkipValue(1);
    std::string updateUrl;
    std::string installUrl;
    bool ok = ReadObject(
        [&](const std::string& field) -> bool {
          SkipSpace();
          if (Peek() != '"') return SkipValue(2);
          std::string text;
          if (!ReadString(text)) return false;
          if (field == "installation_mode") {
            entry.forced = text == "force_installed" || text == "normal_installed";
          } else if (field == "update_url") {
            updateUrl = text;
          } else if (field == "install_url") {
            installUrl = text;
          }
          return true;
        },
        1);
    entry.url = !updateUrl.empty() ? updateUrl : installUrl;
    return ok;
  }

  // '{' members '}' with member(key) reading each value.
  template <typename Member>
  bool ReadObject(Member member, int depth = 0) {
    if (depth > kMaxDepth) return false;
    SkipSpace();
    if (!Take('{')) return false;
    for (;;) {
      SkipSpace();
      if (Take('}')) return true;
      std::string key;
      if (!ReadString(key)) return false;
      SkipSpace();
      if (!Take(':')) return false;
      if (!member(key)) return false;
      SkipSpace();
      if (Take(',')) continue;
      if (Take('}')) return true;
      return false;
    }
  }

  bool SkipValue(int depth) {
    if (depth > kMaxDepth) return false;
    SkipSpace();
    char c = Peek();
    if (c == '"') {
      std::string ignored;
      return ReadString(ignored);
    }
    if (c == '{') {
      return ReadObject([&](const std::string&) { return SkipValue(depth + 1); }, depth);
    }
    if (c == '[') {
      ++pos_;
      for (;;) {
        SkipSpace();
        if (Take(']')) return true;
        if (!SkipValue(depth + 1)) return false;
        SkipSpace();
        if (Take(',')) continue;
        if (Take(']')) return true;
        return false;
      }
    }
    // A number or a word (true, false, null): the characters they are made of.
    std::size_t start = pos_;
    while (pos_ < text_.size() && std::string_view("0123456789+-.eEtruefalsn").find(text_[pos_]) !=
                                      std::string_view::npos) {
      ++pos_;
    }
    return pos_ > start;
  }

  // A quoted string with its escapes; \u escapes become UTF-8.
  bool ReadString(std::string& out) {
    if (!Take('"')) return false;
    out.clear();
    while (pos_ < text_.size()) {
      char c = text_[pos_++];
      if (c == '"') return true;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (pos_ >= text_.size()) return false;
      char e = text_[pos_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out.push_back(e);
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          std::uint32_t code = 0;
          if (!ReadHex4(code)) return false;
          if (code >= 0xD800 && code < 0xDC00 && text_.substr(pos_, 2) == "\\u") {
            std::size_t save = pos_;
            pos_ += 2;
            std::uint32_t low = 0;
            if (ReadHex4(low) && low >= 0xDC00 && low < 0xE000) {
              code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            } else {
              pos_ = save;
            }
          }
          // A lone surrogate cannot be written as UTF-8; it stands as the replacement.
          if (code >= 0xD800 && code < 0xE000) code = 0xFFFD;
          AppendUtf8(out, code);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  bool ReadHex4(std::uint32_t& code) {
    if (text_.size() - pos_ < 4) return false;
    code = 0;
    for (int i = 0; i < 4; ++i) {
      char h = text_[pos_++];
      code <<= 4;
      if (h >= '0' && h <= '9') {
        code |= static_cast<std::uint32_t>(h - '0');
      } else if (h >= 'a' && h <= 'f') {
        code |= static_cast<std::uint32_t>(h - 'a' + 10);
      } else if (h >= 'A' && h <= 'F') {
        code |= static_cast<std::uint32_t>(h - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }

  static void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }

  // Blanks, line ends and comments.
  void SkipSpace() {
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (kBlanks.find(c) != std::string_view::npos) {
        ++pos_;
      } else if (text_.substr(pos_, 2) == "//") {
        std::size_t end = text_.find('\n', pos_);
        pos_ = end == std::string_view::npos ? text_.size() : end + 1;
      } else if (text_.substr(pos_, 2) == "/*") {
        std::size_t end = text_.find("*/", pos_ + 2);
        // An unclosed comment leaves the rest unread, which the caller sees as malformed.
        if (end == std::string_view::npos) return;
        pos_ = end + 2;
      } else {
        return;
      }
    }
  }

  char Peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  bool Take(char c) {
    if (Peek() != c || pos_ >= text_.size()) return false;
    ++pos_;
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

bool IsExtensionId(std::string_view text) {
  return text.size() == 32 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= 'a' && c <= 'p'; });
}

ForcedExtension ParseForcelistItem(std::string_view item) {
  std::size_t semicolon = item.find(';');
  ForcedExtension extension;
  extension.id = std::string(Trim(item.substr(0, semicolon)));
  if (semicolon != std::string_view::npos) {
    extension.updateUrl = std::string(Trim(item.substr(semicolon + 1)));
  }
  return extension;
}

std::optional<std::vector<ForcedExtension>> ForceInstalledExtensions(std::string_view json) {
  return JsonReader(json).ReadSettings();
}

std::vector<ForcedExtension> AddedExtensions(const std::vector<ForcedExtension>& before,
                                             const std::vector<ForcedExtension>& after) {
  std::unordered_set<std::string> known;
  for (const ForcedExtension& extension : before) known.insert(extension.id);
  std::vector<ForcedExtension> added;
  for (const ForcedExtension& extension : after) {
    if (known.insert(extension.id).second) added.push_back(extension);
  }
  return added;
}

}  // namespace quillfence
