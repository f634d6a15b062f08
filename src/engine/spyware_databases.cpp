#include "engine/spyware_databases.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "cipher/clsCryptAPI2.h"
#include "engine/stored_count.h"
#include "settings/ini_file.h"
#include "settings/modRegistry.h"
#include "win/text.h"

namespace quillfence {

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

// The plain bytes that read as value: an entry's deciphered bytes are taken as UTF-8 when
// they are, and as Windows-1252 otherwise. So value itself when it is UTF-8, and its
// Windows-1252 bytes when every character has one and those bytes are not UTF-8 (if they
// were, they would read as themselves: another text, or for ASCII the same bytes again).
std::vector<std::string> PlainForms(const std::string& value) {
  std::vector<std::string> forms;
  if (!IsUtf8(value)) return forms;
  forms.push_back(value);
  std::string western;
  for (wchar_t character : Widen(value)) {
    int byte = Windows1252Byte(character);
    if (byte < 0) return forms;
    western += static_cast<char>(byte);
  }
  if (!IsUtf8(western)) forms.push_back(std::move(western));
  return forms;
}

}  // namespace

SpywareDatabases::SpywareDatabases(clsCryptAPI2& cipher, std::string password, std::string folder)
    : cipher_(cipher), password_(std::move(password)), folder_(std::move(folder)) {}

std::string SpywareDatabases::Path(DatabaseKind kind) const {
  return folder_ + "\\" + DatabaseFileName(kind);
}

void SpywareDatabases::Load() {
  for (DatabaseKind kind : kDatabaseOrder) {
    Database& database = databases_[static_cast<std::size_t>(kind)];
    database = Database();
    std::string path = Path(kind);
    if (ResolveRoot(path) != kRootIniFile) continue;
    IniFile file = IniFile::Load(path);
    std::string date = file.Get("Header", "Date", kNone);
    if (date != kNone) database.date = Utf8OrWindows1252(std::move(date));
    auto count = static_cast<std::size_t>(ParseStoredCount(file.Get("Header", "ListNumber", "0")));
    database.byCipherText.Reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      // A section without a Value reads as the text "n/a", which is then a cipher text
      // like any other, as it always was deciphered: entry i stays section i.
      database.byCipherText.Add(file.Get(std::to_string(i), "Value", kNotAvailable));
    }
    database.byCipherText.Build();
  }
}

std::vector<std::size_t> SpywareDatabases::Find(DatabaseKind kind, const std::string& value) const {
  const TextIndex& index = Of(kind).byCipherText;
  std::vector<std::size_t> found;
  if (index.size() == 0) return found;
  for (const std::string& form : PlainForms(value)) {
    // A text longer than every entry is listed nowhere, however long a tampered value is.
    if (form.size() > index.longest()) continue;
    std::vector<std::size_t> listed = index.Find(cipher_.EncryptString(form, password_));
    // The two forms are different cipher texts, so their entries are different too.
    std::vector<std::size_t> merged;
    std::merge(found.begin(), found.end(), listed.begin(), listed.end(),
               std::back_inserter(merged));
    found = std::move(merged);
  }
  return found;
}

std::string SpywareDatabases::Name(DatabaseKind kind, std::size_t entry) const {
  std::string text = ReadText(Path(kind), std::to_string(entry), "Name", kNotAvailable);
  return Utf8OrWindows1252(cipher_.DecryptString(text, password_));
}

}  // namespace quillfence
