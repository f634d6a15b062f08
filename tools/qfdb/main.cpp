// qfdb: the spyware database tool.
//   qfdb compile SOURCE.txt OUT.ini   encipher a plain-text list into a database
//   qfdb list FILE.ini                print a database as plain text (compiles again)
//   qfdb verify FILE.ini              check a database; non-zero exit on any problem
// The databases are enciphered with the password the guard is built with; it is never
// printed.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "build_settings.h"
#include "cipher/clsCryptAPI2.h"
#include "ini_database.h"
#include "source_text.h"
#include "win/error.h"
#include "win/text.h"
#include <shellapi.h>

namespace quillfence::qfdb {
namespace {

constexpr int kExitProblem = 1;
constexpr int kExitUsage = 2;

void PrintErrors(const std::string& file, const std::vector<std::string>& errors) {
  for (const std::string& error : errors) {
    std::fprintf(stderr, "qfdb: %s: %s\n", file.c_str(), error.c_str());
  }
}

// The INI functions look for a bare file name in the Windows folder, so every path is
// made full first.
std::string FullPath(const std::string& path) {
  std::wstring wide = Widen(path);
  DWORD n = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring buffer(n, L'\0');
  n = ::GetFullPathNameW(wide.c_str(), n, buffer.data(), nullptr);
  if (n == 0 || n >= buffer.size()) return path;
  return Narrow(std::wstring_view(buffer.data(), n));
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  std::ifstream in(Widen(path).c_str(), std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

int Compile(const std::string& sourcePath, const std::string& outPath, clsCryptAPI2& cipher) {
  std::string text;
  if (!ReadWholeFile(sourcePath, text)) {
    PrintErrors(sourcePath, {"cannot read the file"});
    return kExitProblem;
  }
  // Texts are enciphered as the source holds them: UTF-8, or Western text of an older
  // source, which the guard reads as Windows-1252.
  std::vector<std::string> errors;
  Database database = ParseSource(text, errors);
  if (errors.empty()) {
    CompileDatabase(database, FullPath(outPath), cipher, build::kDatabasePassword, errors);
  }
  if (!errors.empty()) {
    PrintErrors(sourcePath, errors);
    std::fprintf(stderr, "qfdb: %s not written\n", outPath.c_str());
    return kExitProblem;
  }
  std::printf("%s: %zu entries\n", outPath.c_str(), database.entries.size());
  return 0;
}

int List(const std::string& path, clsCryptAPI2& cipher) {
  LoadedDatabase loaded = LoadDatabase(FullPath(path), cipher, build::kDatabasePassword);
  if (!loaded.problems.empty()) {
    PrintErrors(path, loaded.problems);
    return kExitProblem;
  }
  std::string text = FormatSource(loaded.database);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}

int Verify(const std::string& path, clsCryptAPI2& cipher) {
  LoadedDatabase loaded = LoadDatabase(FullPath(path), cipher, build::kDatabasePassword);
  PrintErrors(path, loaded.problems);
  const Database& database = loaded.database;
  std::printf("%s: date %s, %s entries, %s\n", path.c_str(),
              database.date ? database.date->c_str() : "(none)",
              loaded.count ? std::to_string(*loaded.count).c_str() : "?",
              loaded.problems.empty()
                  ? "OK"
                  : (std::to_string(loaded.problems.size()) + " problem(s)").c_str());
  return loaded.problems.empty() ? 0 : kExitProblem;
}

int Usage() {
  std::fprintf(stderr,
               "usage: qfdb compile SOURCE.txt OUT.ini\n"
               "       qfdb list FILE.ini\n"
               "       qfdb verify FILE.ini\n");
  return kExitUsage;
}

int Run(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  const std::string& command = args[0];
  if (!((command == "compile" && args.size() == 3) ||
        ((command == "list" || command == "verify") && args.size() == 2))) {
    return Usage();
  }
  clsCryptAPI2 cipher;
  cipher.SessionStart();
  if (command == "compile") return Compile(args[1], args[2], cipher);
  if (command == "list") return List(args[1], cipher);
  return Verify(args[1], cipher);
}

}  // namespace
}  // namespace quillfence::qfdb

int main() {
  // Listings are byte-exact text; no line-end translation.
  _setmode(_fileno(stdout), _O_BINARY);
  // Arguments as the user typed them, whatever the code page: paths may hold any character.
  std::vector<std::string> args;
  int count = 0;
  if (wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
    for (int i = 1; i < count; ++i) args.push_back(quillfence::Narrow(wide[i]));
    ::LocalFree(wide);
  }
  try {
    return quillfence::qfdb::Run(args);
  } catch (const quillfence::Error& error) {
    std::fprintf(stderr, "qfdb: error 0x%08lX: %s\n", static_cast<unsigned long>(error.number()),
                 error.description().c_str());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "qfdb: %s\n", error.what());
  }
  return 1;
}
