// Seeded mutations of the whole stored state at once: record, databases, watched values and
// BHO subkeys. Each case must start within its bound, leave every YES undone and every NO
// stored, and keep watching afterwards.
// QF_SEED replays a run; QF_SOAK=full runs sixteen times as many cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "rig.h"

namespace quillfence::test {
namespace {

using namespace std::string_literals;

// Names of the record's three page values, in the same order WriteRecord uses for its pages array,
// so pages[i] and kRecordPageNames[i] refer to the same page.
const char* const kRecordPageNames[] = {kSavedSearchPageValue, kSavedDefaultPageValue,
                                        kSavedStartPageValue};

// One tampered form of a stored value, chosen by the random source.
void TamperValue(Rng& rng, const std::string& name, const std::string& valid) {
  // Nine forms in all. Cases 0 to 5 ignore `valid`: deleted, random text, wrong type, empty binary
  // up to 63 bytes, unterminated bytes (a quarter of them 65536 long) and a lone terminator. Cases
  // 6 to 8 keep the valid bytes but give them the wrong type, cut them short, or pad them as
  // binary.
  switch (rng.Below(9)) {
    case 0:
      DeleteValue(HKEY_CURRENT_USER, kSettingsKey, name);
      break;
    case 1:
      SetRawValue(HKEY_CURRENT_USER, kSettingsKey, name, REG_SZ, rng.Word(rng.Below(40)) + '\0');
      break;
    case 2:
      SetRawValue(HKEY_CURRENT_USER, kSettingsKey, name, REG_DWORD, rng.Bytes(4));
      break;
    case 3:
      SetRawValue(HKEY_CURRENT_USER, kSettingsKey, name, REG_BINARY, rng.Bytes(rng.Below(64)));
      break;
    case 4:
      SetRawValue(HKEY_CURRENT_USER, kSettingsKey, name, REG_SZ,
                  rng.Bytes(rng.OneIn(4) ? 65536 : 300));
      break;
    case 5:
      SetRawValue(HKEY_CURRENT_USER, kSettingsKey, name, REG_SZ, "\0"s);
      break;
    case 6:
      SetRawValue(HKEY_CURRENT_USER, kSettingsKey, name, REG_EXPAND_SZ, valid);
      break;
    case 7:  // the valid bytes cut short
      SetRawValue(HKEY_CURRENT_USER, kSettingsKey, name, REG_SZ,
                  valid.substr(0, rng.Below(static_cast<std::uint32_t>(valid.size()) + 1)));
      break;
    default:
      SetRawValue(HKEY_CURRENT_USER, kSettingsKey, name, REG_BINARY, valid + rng.Bytes(3));
      break;
  }
}

// Produces a count text that may disagree with the `real` number of entries. It may be one of the
// fixed malformed or boundary texts, a number up to 299 above `real`, an honest-looking number
// from 0 to `real`, or up to 11 random bytes.
std::string TamperedCount(Rng& rng, std::size_t real) {
  static const char* const kCounts[] = {
      "abc",  "-1",  "-2147483648", "2147483647", "4294967296",           "100001", "1e3",
      "0x20", " 5 ", "+2",          "",           "00000000000000000003", "٣"};
  switch (rng.Below(4)) {
    case 0:
      return kCounts[rng.Below(std::size(kCounts))];
    case 1:
      return std::to_string(real + rng.Below(300));  // more than stored
    case 2:
      return std::to_string(rng.Below(static_cast<std::uint32_t>(real) + 1));
    default:
      return rng.Bytes(rng.Below(12));
  }
}

std::string RandomPageBytes(Rng& rng, DWORD* type) {
  switch (rng.Below(8)) {
    case 0:
      *type = REG_DWORD;
      return rng.Bytes(4);
    case 1:
      *type = REG_BINARY;
      return rng.Bytes(rng.Below(80));
    case 2:
      *type = REG_EXPAND_SZ;
      return "%APPDATA%\\" + rng.Word(8) + '\0';
    case 3:
      *type = REG_SZ;
      return rng.Word(rng.OneIn(8) ? 65536 : 30) + '\0';
    case 4:
      *type = REG_SZ;
      return "http://" + rng.Word(5) + "\0x\0"s + rng.Word(3) + '\0';
    case 5:
      *type = REG_SZ;
      return "";
    default:
      *type = REG_SZ;
      return "http://" + rng.Word(8) + ".example/" + '\0';
  }
}

// A database: some entries listing values present now, then cut, padded with garbage,
// given a wrong count or lines longer than any buffer.
std::string RandomDatabase(Rng& rng, Rig& rig, const std::vector<std::string>& present) {
  std::vector<std::pair<std::string, std::string>> entries;
  // Zero to five entries. Half of them reuse a value present now, so a database can match a live
  // value.
  const std::uint32_t n = rng.Below(6);
  for (std::uint32_t i = 0; i < n; ++i) {
    std::string value = !present.empty() && rng.OneIn(2)
                            ? present[rng.Below(static_cast<std::uint32_t>(present.size()))]
                            : "http://" + rng.Word(6) + "/";
    entries.emplace_back(value, rng.Word(8));
  }
  std::string count = rng.OneIn(3) ? TamperedCount(rng, n) : std::to_string(n);
  std::string text = "[Header]\r\nDate=" + rng.Word(6) + "\r\nListNumber=" + count + "\r\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Value and Name are enciphered with the rig's own cipher and password, so intact entries
    // decrypt the way the engine expects.
    text += "[" + std::to_string(i) + "]\r\nValue=" + rig.Encipher(entries[i].first) +
            "\r\nName=" + rig.Encipher(entries[i].second) + "\r\n";
  }
  // Cases 0 to 3 damage the text: cut it at a random point (possibly to nothing), append up to
  // 8191 garbage bytes, add an entry numbered past the real ones with lines of thousands of bytes,
  // or replace it all with random bytes. Cases 4 and 5 leave it intact.
  switch (rng.Below(6)) {
    case 0:
      text = text.substr(0, rng.Below(static_cast<std::uint32_t>(text.size()) + 1));
      break;
    case 1:
      text += rng.Bytes(rng.Below(8192));
      break;
    case 2:
      text += "[" + std::to_string(n) + "]\r\nValue=" + std::string(2000 + rng.Below(5000), 'v') +
              "\r\nName=" + std::string(3000, 'n') + "\r\n";
      break;
    case 3:
      text = rng.Bytes(rng.Below(4096));
      break;
    default:
      break;
  }
  return text;
}

TEST(Fuzz, MutatedRecordsDatabasesValuesAndSubkeys) {
  // 25 cases normally, 400 under the full soak.
  const int cases = FullForm() ? 400 : 25;
  const std::uint64_t seed = BaseSeed();
  double totalMs = 0;
  double worstMs = 0;
  int worstCase = -1;
  std::size_t questions = 0;
  for (int c = 0; c < cases; ++c) {
    const std::string what =
        "fuzz case " + std::to_string(c) + " (seed " + std::to_string(seed) + ")";
    // Each case's source depends only on the base seed and its index, so one case replays without
    // running the ones before it.
    Rng rng(seed * 1000003 + static_cast<std::uint64_t>(c));
    Rig rig(rng.Next());

    std::vector<std::string> present;
    for (const WatchedPage& page : kWatchedPages) {
      // One page in six is left unset.
      if (rng.OneIn(6)) continue;  // missing
      DWORD type = REG_SZ;
      std::string bytes = RandomPageBytes(rng, &type);
      SetRawValue(HKEY_CURRENT_USER, kIeMainKey, page.valueName, type, bytes);
      // The final byte is dropped as the terminator, so `present` holds texts as a reader would
      // see them.
      if (!bytes.empty()) present.push_back(bytes.substr(0, bytes.size() - 1));
    }
    std::vector<std::string> subkeys;
    for (std::uint32_t i = rng.Below(5); i > 0; --i) subkeys.push_back(rng.Clsid());
    // One case in eight adds a subkey that is a random word of 1 to 254 letters instead of a
    // CLSID.
    if (rng.OneIn(8)) subkeys.push_back(rng.Word(1 + rng.Below(254)));
    for (const std::string& name : subkeys) AddBhoSubkey(name);

    // Four cases in five have a stored record; the rest start with none.
    if (!rng.OneIn(5)) {
      std::string pages[kPageCount];
      for (std::string& page : pages) {
        page = rng.OneIn(3) && !present.empty()
                   ? present[rng.Below(static_cast<std::uint32_t>(present.size()))]
                   : "http://" + rng.Word(7) + "/";
      }
      std::vector<std::string> stored;
      for (const std::string& name : subkeys) {
        if (rng.OneIn(2)) stored.push_back(name);
      }
      // Stored BHO names join `present`, so the databases can list them too.
      if (!stored.empty()) present.insert(present.end(), stored.begin(), stored.end());
      rig.WriteRecord(pages, stored);
      for (int i = 0; i < static_cast<int>(kPageCount); ++i) {
        if (rng.OneIn(3)) TamperValue(rng, kRecordPageNames[i], rig.Encipher(pages[i]) + '\0');
      }
      if (rng.OneIn(2)) {
        SetRawValue(HKEY_CURRENT_USER, kSettingsKey, kSavedBhoCountValue, REG_SZ,
                    TamperedCount(rng, stored.size()) + '\0');
      }
      // Running two past the stored count also plants numbered values the count does not cover.
      for (std::size_t i = 0; i < stored.size() + 2; ++i) {
        if (rng.OneIn(3)) TamperValue(rng, std::to_string(i), rig.Encipher(rng.Clsid()) + '\0');
      }
      if (rng.OneIn(6)) TamperValue(rng, kBaselineSavedValue, "\xFF\xFF"s);
    }
    for (const char* file : {"defaultpage.ini", "searchpage.ini", "homepage.ini", "bholist.ini"}) {
      if (rng.OneIn(4)) continue;
      // One in twelve makes a directory where the database file is expected.
      if (rng.OneIn(12)) {
        ::CreateDirectoryA(rig.folder.File(file).c_str(), nullptr);
        continue;
      }
      rig.folder.Write(file, RandomDatabase(rng, rig, present));
    }

    double ms = rig.Start(what);
    if (ms > worstMs) {
      worstMs = ms;
      worstCase = c;
    }
    // Start returns -1 on failure; the clamp keeps that out of the total.
    totalMs += std::max(ms, 0.0);
    EXPECT_LT(ms, kStartupBoundMs) << what;
    rig.ExpectAnswersHeld(0, what + " start-up");
    // Questions from start-up are checked above. Those from the ticks, starting at `mark`, are
    // checked after ExpectStillWatching.
    const std::size_t mark = rig.host.asked();
    rig.ExpectStillWatching(what);
    rig.ExpectAnswersHeld(mark, what + " ticks");
    questions += rig.host.asked();
    // Removes any directories planted at 381; RemoveDirectoryA fails on files, so written
    // databases stay.
    for (const char* file : {"defaultpage.ini", "searchpage.ini", "homepage.ini", "bholist.ini"}) {
      ::RemoveDirectoryA(rig.folder.File(file).c_str());
    }
    // Stops at the first failure so the printed case and seed lead straight to it.
    if (::testing::Test::HasFailure()) {
      std::printf("first failing case: %s\n", what.c_str());
      break;
    }
  }
  std::printf(
      "[ figures  ] fuzz: %d cases, seed %llu, start-up %.0f ms in all, worst %.0f ms (case %d), "
      "%zu questions\n",
      cases, static_cast<unsigned long long>(seed), totalMs, worstMs, worstCase, questions);
}

}  // namespace
}  // namespace quillfence::test
