// The INI reader's parse: a file's bytes split into sections and keys once, indexed, and
// looked up the way the platform's private-profile functions answer. No file access: the
// bytes come from IniFile::Load or from the caller.
#include "settings/ini_file.h"

#include <cstdint>

#include "win/text.h"

namespace quillfence {
namespace {

// Blanks trimmed around section names, keys and values.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1a';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string_view CutAtNul(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

// A name the caller looks up: a C string, trimmed like the names in the file (line ends
// count as blanks here too).
std::string_view LookupName(std::string_view name) {
  name = CutAtNul(name);
  auto blank = [](char c) { return IsBlank(c) || c == '\r' || c == '\n'; };
  while (!name.empty() && blank(name.front())) name.remove_prefix(1);
  while (!name.empty() && blank(name.back())) name.remove_suffix(1);
  return name;
}

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::size_t HashName(std::string_view name, std::size_t seed) {
  std::size_t hash = 1469598103934665603ull ^ seed;
  for (char c : name) {
    hash ^= static_cast<unsigned char>(LowerAscii(c));
    hash *= 1099511628211ull;
  }
  return hash;
}

// An open-addressing table of indexes into the parse, sized once for all its entries:
// one allocation, where a node per name would cost more than the parse itself.
class NameTable {
 public:
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;

  void Reset(std::size_t count) {
    std::size_t size = 16;
    while (size < count * 2) size *= 2;
    slots_.assign(size, kEmpty);
  }
  // Finds the slot of the first entry equal to what `same` accepts, or the empty slot
  // where such an entry goes.
  template <typename Same>
  std::uint32_t& Slot(std::size_t hash, Same same) {
    std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      std::uint32_t& slot = slots_[at];
      if (slot == kEmpty || same(slot)) return slot;
    }
  }

 private:
  std::vector<std::uint32_t> slots_;
};

// Removes one layer of matching quotes and cuts to the buffer as the platform does: a
// quoted value whose inner text just fills the buffer loses one more character.
std::string CopyEntry(std::string_view value, std::size_t bufferSize, bool stripQuotes) {
  bool quoted = false;
  if (stripQuotes && value.size() >= 2 && (value.front() == '\'' || value.front() == '"') &&
      value.back() == value.front()) {
    quoted = true;
    value.remove_prefix(1);
  }
  std::string out(value.substr(0, bufferSize - 1));
  if (quoted && bufferSize >= value.size() && !out.empty()) out.pop_back();
  return out;
}

std::string_view StripDefault(std::string_view text) {
  text = CutAtNul(text);
  while (text.size() > 1 && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

struct IniFile::Parse {
  // Where a name or value lies in the bytes. Offsets rather than views halve a key: a
  // database of ten thousand entries has twenty thousand of them, and their memory is
  // new to the process each time a file is read.
  struct Span {
    std::uint32_t at = 0;
    std::uint32_t size = 0;
  };
  struct Key {
    std::uint32_t section = 0;
    Span name;
    Span value;
    bool hasValue = false;
  };
  struct Section {
    Span name;
    std::uint32_t firstKey = 0;
    std::uint32_t keyCount = 0;
  };

  std::string path;
  std::string bytes;
  bool opened = false;
  std::string notPlain;
  std::vector<Section> sections;
  std::vector<Key> keys;
  NameTable sectionTable;
  NameTable keyTable;

  void NotPlain(const char* reason) {
    if (notPlain.empty()) notPlain = reason;
  }

  // A file read is at most 1 GiB, so every offset fits.
  Span SpanOf(std::string_view text) const {
    return {static_cast<std::uint32_t>(text.data() - bytes.data()),
            static_cast<std::uint32_t>(text.size())};
  }
  std::string_view View(Span span) const {
    return std::string_view(bytes).substr(span.at, span.size);
  }

  void AddKey(std::string_view name, std::string_view value, bool hasValue) {
    keys.push_back(
        {static_cast<std::uint32_t>(sections.size() - 1), SpanOf(name), SpanOf(value), hasValue});
    ++sections.back().keyCount;
  }

  void Line(std::string_view raw) {
    std::string_view line = Trim(raw);
    if (line.empty()) return;
    if (line.size() != raw.size()) NotPlain("a line has blanks at an end");
    if (line.front() == '[') {
      std::size_t close = line.find_last_of(']');
      if (close != std::string_view::npos && close > 0) {
        std::string_view inner = line.substr(1, close - 1);
        if (close != line.size() - 1 || inner.empty() ||
            inner.find_first_of("[]") != std::string_view::npos || Trim(inner) != inner) {
          NotPlain("a section header is not plain");
        }
        sections.push_back(
            {SpanOf(CutAtNul(Trim(inner))), static_cast<std::uint32_t>(keys.size()), 0});
        return;
      }
      NotPlain("a line starting with [ is no section header");
    }
    if (sections.size() == 1) NotPlain("a key comes before the first section");
    if (line.front() == ';' || line.front() == '#') NotPlain("a line looks like a comment");
    std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      NotPlain("a line has no =");
      AddKey(CutAtNul(line), line.substr(line.size()), false);
      return;
    }
    std::string_view name = line.substr(0, equals);
    std::string_view value = line.substr(equals + 1);
    if (name.empty() || Trim(name) != name || Trim(value) != value) {
      NotPlain("a key or value has blanks around it");
    }
    AddKey(CutAtNul(Trim(name)), CutAtNul(Trim(value)), true);
  }

  std::uint32_t& SectionSlot(std::string_view name) {
    return sectionTable.Slot(
        HashName(name, 0), [&](std::uint32_t i) { return SameName(View(sections[i].name), name); });
  }
  std::uint32_t& KeySlot(std::size_t section, std::string_view name) {
    return keyTable.Slot(HashName(name, section * 0x9E3779B97F4A7C15ull), [&](std::uint32_t i) {
      return keys[i].section == section && SameName(View(keys[i].name), name);
    });
  }

  // The first section of a name and the first key of a name within it win.
  void Index() {
    sectionTable.Reset(sections.size());
    for (std::size_t i = 0; i < sections.size(); ++i) {
      std::uint32_t& slot = SectionSlot(View(sections[i].name));
      if (slot == NameTable::kEmpty) {
        slot = static_cast<std::uint32_t>(i);
      } else {
        NotPlain("a section name appears twice");
      }
    }
    keyTable.Reset(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      std::uint32_t& slot = KeySlot(keys[i].section, View(keys[i].name));
      if (slot == NameTable::kEmpty) {
        slot = static_cast<std::uint32_t>(i);
      } else {
        NotPlain("a key appears twice in one section");
      }
    }
  }

  void Run() {
    // Keys before the first header belong to a section without a name.
    sections.push_back({Span(), 0, 0});
    std::string_view all = bytes;
    if (!all.empty() && all.front() != '[') NotPlain("the file does not start with a section");
    if (all.find('\0') != std::string_view::npos) NotPlain("the file holds a NUL");
    sections.reserve(bytes.size() / 64 + 1);
    keys.reserve(bytes.size() / 24 + 1);
    std::size_t at = 0;
    while (at < all.size()) {
      // A loop of two compares: find_first_of calls memchr for every byte of the file.
      std::size_t end = at;
      while (end < all.size() && all[end] != '\r' && all[end] != '\n') ++end;
      Line(all.substr(at, end - at));
      if (end == all.size()) break;
      if (all[end] == '\r' && end + 1 < all.size() && all[end + 1] == '\n') {
        at = end + 2;
      } else {
        NotPlain("a line ends other than with CR LF");
        at = end + 1;
      }
    }
    Index();
  }

  std::size_t FindSection(std::string_view section) {
    if (sections.empty()) return 0;
    std::uint32_t slot = SectionSlot(LookupName(section));
    return slot == NameTable::kEmpty ? sections.size() : slot;
  }

  const Key* Find(std::string_view section, std::string_view key) {
    std::size_t s = FindSection(section);
    if (s == sections.size()) return nullptr;
    std::uint32_t slot = KeySlot(s, LookupName(key));
    return slot == NameTable::kEmpty ? nullptr : &keys[slot];
  }
};

IniFile::IniFile() : parse_(std::make_unique<Parse>()) {}
IniFile::IniFile(IniFile&&) noexcept = default;
IniFile& IniFile::operator=(IniFile&&) noexcept = default;
IniFile::~IniFile() = default;

IniFile IniFile::Unread(const std::string& path) {
  IniFile file;
  file.parse_->path = path;
  return file;
}

const std::string& IniFile::path() const {
  return parse_->path;
}

IniFile IniFile::FromBytes(std::string bytes, const std::string& path) {
  IniFile file;
  file.parse_->path = path;
  file.parse_->bytes = std::move(bytes);
  file.parse_->opened = true;
  file.parse_->Run();
  return file;
}

bool IniFile::plain() const {
  return parse_->notPlain.empty();
}

const std::string& IniFile::notPlainReason() const {
  return parse_->notPlain;
}

std::string IniFile::Parsed(std::string_view section, std::string_view key,
                            std::string_view defaultText, std::size_t bufferSize) const {
  if (bufferSize == 0) return {};
  if (!parse_->opened) return std::string(StripDefault(defaultText).substr(0, bufferSize - 1));
  const Parse::Key* found = parse_->Find(section, key);
  if (found && found->hasValue) return CopyEntry(parse_->View(found->value), bufferSize, true);
  return CopyEntry(StripDefault(defaultText), bufferSize, true);
}

std::vector<std::string> IniFile::SectionNames() const {
  std::vector<std::string> names;
  for (std::size_t i = 1; i < parse_->sections.size(); ++i) {
    names.emplace_back(parse_->View(parse_->sections[i].name));
  }
  return names;
}

std::vector<std::string> IniFile::KeyNames(std::string_view section) const {
  std::vector<std::string> names;
  std::size_t s = parse_->FindSection(section);
  if (s == parse_->sections.size()) return names;
  const Parse::Section& found = parse_->sections[s];
  for (std::size_t i = 0; i < found.keyCount; ++i) {
    names.emplace_back(parse_->View(parse_->keys[found.firstKey + i].name));
  }
  return names;
}

}  // namespace quillfence
