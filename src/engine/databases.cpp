// The five spyware databases: INI files beside the program whose entries are enciphered.
#include "cipher/clsCryptAPI2.h"
#include "engine/engine.h"
#include "settings/ini_file.h"
#include "settings/modRegistry.h"
#include "win/text.h"

namespace quillfence {

void Database::Clear() {
  entries.clear();
  index.clear();
}

void Database::Append(std::string entry) {
  index[entry].push_back(entries.size());
  entries.push_back(std::move(entry));
}

const std::vector<std::size_t>* Database::Find(const std::string& value) const {
  auto it = index.find(value);
  return it == index.end() ? nullptr : &it->second;
}

const char* DatabaseFileName(DatabaseKind kind) {
  switch (kind) {
    case DatabaseKind::kDefault:
      return "defaultpage.ini";
    case DatabaseKind::kSearch:
      return "searchpage.ini";
    case DatabaseKind::kHome:
      return "homepage.ini";
    case DatabaseKind::kBho:
      return "bholist.ini";
    case DatabaseKind::kExtension:
      return "extlist.ini";
  }
  return "";
}

namespace {

constexpr DatabaseKind kDatabaseOrder[] = {DatabaseKind::kDefault, DatabaseKind::kSearch,
                                           DatabaseKind::kHome, DatabaseKind::kBho,
                                           DatabaseKind::kExtension};

}  // namespace

std::string Engine::DatabasePath(DatabaseKind kind) const {
  return exeFolder_ + "\\" + DatabaseFileName(kind);
}

void Engine::ShowDatabaseDates() {
  for (DatabaseKind kind : kDatabaseOrder) {
    std::string date = ReadText(DatabasePath(kind), "Header", "Date", kNone);
    if (date != kNone) host_.SetDatabaseDate(kind, Utf8OrWindows1252(date));
  }
}

void Engine::LoadDatabases() {
  for (DatabaseKind kind : kDatabaseOrder) {
    Database& database = databases_[static_cast<std::size_t>(kind)];
    database.Clear();
    std::string path = DatabasePath(kind);
    // A missing file is not read at all: no entries.
    if (ResolveRoot(path) != kRootIniFile) continue;
    // The file is read and indexed once; the entries are then looked up in memory.
    IniFile file = IniFile::Load(path);
    std::int32_t count = ParseStoredCount(file.Get("Header", "ListNumber", "0"));
    database.entries.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
      // A missing value takes its place as the deciphered "n/a", so that entry i stays
      // section i of the file.
      std::string text = file.Get(std::to_string(i), "Value", kNotAvailable);
      database.Append(Utf8OrWindows1252(cipher_.DecryptString(text, password_)));
    }
  }
}

std::string Engine::SpywareName(DatabaseKind kind, std::size_t entry) {
  std::string text = ReadText(DatabasePath(kind), std::to_string(entry), "Name", kNotAvailable);
  return Utf8OrWindows1252(cipher_.DecryptString(text, password_));
}

}  // namespace quillfence
