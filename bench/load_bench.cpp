// The database load against what deciphering every entry would cost (the same number of
// raw CryptoAPI decipherings, which the load used to do) and against the same number of
// raw GetPrivateProfileStringA reads; and the cost of one lookup.
#include <algorithm>
#include <cstdio>
#include <fstream>

#include "bench.h"
#include "places/watched_places.h"
#include "build_settings.h"
#include "engine/database_files.h"
#include "engine/engine.h"
#include "settings/modRegistry.h"
#include "support/scripted_host.h"
#include "win/unique.h"

namespace quillfence::bench {
namespace {

constexpr DatabaseKind kLoadOrder[] = {DatabaseKind::kDefault, DatabaseKind::kSearch,
                                       DatabaseKind::kHome, DatabaseKind::kBho};
constexpr int kRepeats = 3;

std::string PlainValue(DatabaseKind kind, std::size_t i) {
  char text[128];
  if (kind == DatabaseKind::kBho) {
    std::snprintf(text, sizeof text, "{%08zX-%04zX-4B1D-9C3A-5E7F%08zX}", i * 2654435761u,
                  i % 65536, i);
  } else {
    std::snprintf(text, sizeof text, "http://www.spyware-%d-%zu.example.com/start.html",
                  static_cast<int>(kind), i);
  }
  return text;
}

// RC4 from a fresh key is the text XOR one fixed key stream, so a text is enciphered
// here with the stream itself, and a character whose cipher byte the INI file would not
// keep is swapped for one whose byte it keeps. The load checks every entry afterwards.
class StreamCipher {
 public:
  explicit StreamCipher(clsCryptAPI2& cipher)
      : stream_(cipher.EncryptString(std::string(255, '\0'), build::kDatabasePassword)) {}

  // Adjusts plain until its cipher text is INI-safe; returns the cipher text.
  std::string MakeSafe(std::string& plain) const {
    std::string enciphered = Apply(plain);
    for (std::size_t j = 0; j < plain.size(); ++j) {
      bool edge = j == 0 || j + 1 == plain.size();
      if (!ByteSafe(enciphered[j], edge)) Swap(plain, j, edge);
    }
    enciphered = Apply(plain);
    // A pair of quotes around the whole value would be taken off.
    if (!test::IniSafe(enciphered)) Swap(plain, plain.size() - 1, true);
    return Apply(plain);
  }

 private:
  static bool ByteSafe(char c, bool edge) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
    return !(edge && (c == ' ' || c == '\t'));
  }
  void Swap(std::string& plain, std::size_t j, bool edge) const {
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (const char* c = kAlphabet; *c; ++c) {
      char candidate = static_cast<char>(*c ^ stream_[j]);
      if (*c != plain[j] && ByteSafe(candidate, edge) && candidate != '"' && candidate != '\'') {
        plain[j] = *c;
        return;
      }
    }
  }
  std::string Apply(const std::string& plain) const {
    std::string out = plain;
    for (std::size_t j = 0; j < out.size(); ++j) out[j] = static_cast<char>(out[j] ^ stream_[j]);
    return out;
  }
  std::string stream_;
};

}  // namespace

BenchDatabases WriteBenchDatabases(clsCryptAPI2& cipher, const std::string& folder) {
  BenchDatabases databases;
  StreamCipher stream(cipher);
  for (DatabaseKind kind : kLoadOrder) {
    std::string path = folder + "\\" + DatabaseFileName(kind);
    std::string content =
        "[Header]\r\nDate=2026-01-01\r\nListNumber=" + std::to_string(kDatabaseEntries) + "\r\n";
    for (std::size_t i = 0; i < kDatabaseEntries; ++i) {
      std::string plain = PlainValue(kind, i);
      std::string value = stream.MakeSafe(plain);
      std::string name = "Spyware " + std::to_string(i);
      std::string nameText = stream.MakeSafe(name);
      content += "[" + std::to_string(i) + "]\r\nValue=" + test::IniValue(value) +
                 "\r\nName=" + test::IniValue(nameText) + "\r\n";
      databases.cipherTexts.push_back(value);
      databases.plainTexts.push_back(plain);
    }
    std::ofstream(path, std::ios::binary) << content;
    databases.paths.push_back(path);
  }
  return databases;
}

void RunLoadBench(clsCryptAPI2& cipher, const std::string& databaseFolder,
                  const BenchDatabases& databases) {
  const std::size_t total = databases.cipherTexts.size();
  PrintHeading("2. Loading 4 x " + std::to_string(kDatabaseEntries) +
               " database entries (one run = all " + std::to_string(total) +
               " entries; milliseconds per run)");

  std::vector<double> load, decipher, reads, lookups;
  std::size_t wrong = 0;
  for (int repeat = 0; repeat < kRepeats; ++repeat) {
    {
      test::ScriptedHost host;
      Engine engine(host, cipher, build::kDatabasePassword, databaseFolder, WatchedPlaces());
      double start = NowUs();
      engine.LoadDatabases();
      load.push_back((NowUs() - start) / 1e3);
      // Every entry is found under its plain text; the lookups are timed one by one.
      const SpywareDatabases& loaded = engine.databases();
      std::size_t next = 0;
      for (DatabaseKind kind : kLoadOrder) {
        if (loaded.EntryCount(kind) != kDatabaseEntries) wrong += kDatabaseEntries;
        for (std::size_t i = 0; i < kDatabaseEntries && next < total; ++i, ++next) {
          double lookupStart = NowUs();
          std::vector<std::size_t> found = loaded.Find(kind, databases.plainTexts[next]);
          lookups.push_back(NowUs() - lookupStart);
          if (std::find(found.begin(), found.end(), i) == found.end()) ++wrong;
        }
      }
    }
    {
      // The calls one deciphering cannot do without, with a fresh key every time.
      const std::string& password = build::kDatabasePassword;
      double start = NowUs();
      for (const std::string& text : databases.cipherTexts) {
        std::string buffer = text;
        HCRYPTHASH hash = 0;
        HCRYPTKEY key = 0;
        ::CryptCreateHash(cipher.provider(), CALG_SHA1, 0, 0, &hash);
        ::CryptHashData(hash, reinterpret_cast<const BYTE*>(password.data()),
                        static_cast<DWORD>(password.size()), 0);
        ::CryptDeriveKey(cipher.provider(), CALG_RC4, hash, CRYPT_EXPORTABLE, &key);
        DWORD length = static_cast<DWORD>(buffer.size());
        ::CryptDecrypt(key, 0, TRUE, 0, reinterpret_cast<BYTE*>(buffer.data()), &length);
        ::CryptDestroyKey(key);
        ::CryptDestroyHash(hash);
      }
      decipher.push_back((NowUs() - start) / 1e3);
    }
    {
      double start = NowUs();
      char buffer[255];
      for (const std::string& path : databases.paths) {
        for (std::size_t i = 0; i < kDatabaseEntries; ++i) {
          ::GetPrivateProfileStringA(std::to_string(i).c_str(), "Value", "n/a", buffer,
                                     sizeof buffer, path.c_str());
        }
      }
      reads.push_back((NowUs() - start) / 1e3);
    }
  }
  // Where the time of a read goes: the per-read file check of the settings store, and
  // the read's dependence on how far down the file its section lies.
  std::vector<double> classDecipher;
  for (int repeat = 0; repeat < kRepeats; ++repeat) {
    double start = NowUs();
    for (const std::string& text : databases.cipherTexts) {
      cipher.DecryptString(text, build::kDatabasePassword);
    }
    classDecipher.push_back((NowUs() - start) / 1e3);
  }
  std::vector<double> resolve;
  {
    double start = NowUs();
    for (const std::string& path : databases.paths) {
      for (std::size_t i = 0; i < kDatabaseEntries; ++i) ResolveRoot(path);
    }
    resolve.push_back((NowUs() - start) / 1e3);
  }
  auto readRange = [&](std::size_t first) {
    std::vector<double> samples;
    char buffer[255];
    for (std::size_t i = first; i < first + 200; ++i) {
      double start = NowUs();
      ::GetPrivateProfileStringA(std::to_string(i).c_str(), "Value", "n/a", buffer, sizeof buffer,
                                 databases.paths[0].c_str());
      samples.push_back(NowUs() - start);
    }
    return Summarise(samples);
  };
  Stats readFirst = readRange(0);
  Stats readLast = readRange(kDatabaseEntries - 200);

  Stats loadStats = Summarise(load);
  Stats decipherStats = Summarise(decipher);
  Stats readStats = Summarise(reads);
  std::vector<double> sum;
  for (int i = 0; i < kRepeats; ++i) sum.push_back(decipher[i] + reads[i]);
  Stats sumStats = Summarise(sum);
  PrintRow("raw CryptoAPI, " + std::to_string(total) + " decipherings", decipherStats, "ms");
  PrintRow("raw GetPrivateProfileStringA, " + std::to_string(total) + " reads", readStats, "ms");
  PrintRow("raw decipherings + raw reads (the old load's parts)", sumStats, "ms");
  PrintRow("40000 x clsCryptAPI2::DecryptString", Summarise(classDecipher), "ms");
  PrintRow("40000 x ResolveRoot (a FindFirstFileA per file check)", Summarise(resolve), "ms");
  PrintRow("one raw read, sections 0-199 (us per read)", readFirst, "us");
  PrintRow("one raw read, sections 9800-9999 (us per read)", readLast, "us");
  PrintRow("Engine::LoadDatabases", loadStats, "ms",
           wrong ? std::to_string(wrong) + " ENTRIES NOT FOUND" : "every entry found");
  PrintRow("one lookup of a listed value (us)", Summarise(lookups), "us");
  // The load reads and indexes the files and deciphers nothing; the floor is what
  // deciphering every entry once would cost, which is what the load used to do.
  std::printf("  load / raw decipherings (tracked floor, goal <= 0.5):      %s\n",
              Ratio(loadStats.median, decipherStats.median).c_str());
  std::printf("  load / raw reads:                                          %s\n",
              Ratio(loadStats.median, readStats.median).c_str());
}

}  // namespace quillfence::bench
