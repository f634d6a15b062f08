// An INI file read once from its bytes and looked up from memory. Lookups give exactly
// what the private-profile functions give, read as bytes through the fixed Windows-1252
// table, so a database reads the same on every code page.
//
// Only the plain form that our database tool writes is answered from the parse: sections
// "[name]" and lines "key=value" ending in CR LF, no comments, byte-order mark, NUL or
// blanks outside quotes, each section and key once. Systems differ on everything outside
// that form (comments, odd headers, encodings), so any other file is answered by the
// platform's own function.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillfence {

// The guard reads every INI value into a buffer of this many characters.
inline constexpr std::size_t kIniBufferSize = 255;

class IniFile {
 public:
  // Reads the file at path (a full path, UTF-8). A file that cannot be read gives the
  // default for every lookup, as the platform does.
  static IniFile Load(const std::string& path);
  // The same from bytes already read; path is used only for files outside the plain form.
  static IniFile FromBytes(std::string bytes, const std::string& path);

  IniFile(IniFile&&) noexcept;
  IniFile& operator=(IniFile&&) noexcept;
  ~IniFile();

  // What GetPrivateProfileStringA(section, key, defaultText) gives into a buffer of
  // bufferSize characters (at least 1), as bytes.
  std::string Get(std::string_view section, std::string_view key, std::string_view defaultText,
                  std::size_t bufferSize = kIniBufferSize) const;

  // Whether the file is in the plain form and is answered from the parse.
  bool plain() const;
  // The parse's answer whatever the file's form: the reading rules on their own.
  std::string Parsed(std::string_view section, std::string_view key, std::string_view defaultText,
                     std::size_t bufferSize = kIniBufferSize) const;
  // Section names in file order, and the key names of the first section of a name, from
  // the parse (cut at a NUL, as the platform lists them).
  std::vector<std::string> SectionNames() const;
  std::vector<std::string> KeyNames(std::string_view section) const;

  // Why the file is not in the plain form (empty when it is); for the database tool.
  const std::string& notPlainReason() const;

 private:
  struct Parse;
  IniFile();
  // A file that could not be read: every lookup gives the default.
  static IniFile Unread(const std::string& path);
  const std::string& path() const;
  std::unique_ptr<Parse> parse_;
};

// What the platform's GetPrivateProfileString gives, read through the fixed table.
std::string PlatformIniText(const std::string& path, std::string_view section, std::string_view key,
                            std::string_view defaultText, std::size_t bufferSize = kIniBufferSize);

}  // namespace quillfence
