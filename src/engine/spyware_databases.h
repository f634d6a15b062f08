// The five spyware databases beside the program: INI files whose entries, a value that
// known spyware writes and the spyware's name, are enciphered.
//
// Nothing is deciphered at load. The cipher gives the same cipher text for the same
// plain bytes (one key stream from the start of every text), so the entries are indexed
// by their cipher text as read from the file, and a value is looked up by enciphering it
// in each form an entry of it may have been stored in. Only the name of an entry found
// is deciphered, when it is shown.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "engine/names.h"
#include "engine/text_index.h"

namespace quillfence {

// The cipher's header brings windows.h, which the engine's headers keep out.
class clsCryptAPI2;

inline constexpr std::size_t kDatabaseCount = 5;
// The order in which the databases are loaded and their dates shown.
inline constexpr std::array<DatabaseKind, kDatabaseCount> kDatabaseOrder = {
    DatabaseKind::kDefault, DatabaseKind::kSearch, DatabaseKind::kHome, DatabaseKind::kBho,
    DatabaseKind::kExtension};
const char* DatabaseFileName(DatabaseKind kind);

class SpywareDatabases {
 public:
  // The files are read from folder (no trailing backslash).
  SpywareDatabases(clsCryptAPI2& cipher, std::string password, std::string folder);

  std::string Path(DatabaseKind kind) const;

  // Reads each file once: its date and its entries. A missing file (or a folder, or a
  // hidden file) has no date and no entries.
  void Load();

  // The header's date as loaded; none when the file or its date is missing (a date that
  // reads "<none>" counts as missing).
  const std::optional<std::string>& date(DatabaseKind kind) const { return Of(kind).date; }
  // The header's ListNumber within its bound, whatever sections the file holds: entry i
  // is section i, and a section without a Value is still an entry.
  std::size_t EntryCount(DatabaseKind kind) const { return Of(kind).byCipherText.size(); }

  // Indexes of the entries whose value is value, ascending; empty when there are none.
  // An entry's value is its deciphered bytes read as UTF-8, or as Windows-1252 where they
  // are not UTF-8; a section without a Value stands for whatever the text "n/a" deciphers
  // to.
  std::vector<std::size_t> Find(DatabaseKind kind, const std::string& value) const;

  // The spyware's name of an entry, read from the file and deciphered now; a missing name
  // is the deciphered "n/a".
  std::string Name(DatabaseKind kind, std::size_t entry) const;

 private:
  struct Database {
    std::optional<std::string> date;
    // The entries by their Value's cipher text as read from the file.
    TextIndex byCipherText;
  };
  const Database& Of(DatabaseKind kind) const { return databases_[static_cast<std::size_t>(kind)]; }

  clsCryptAPI2& cipher_;
  std::string password_;
  std::string folder_;
  std::array<Database, kDatabaseCount> databases_;
};

}  // namespace quillfence
