// The BHO watch: every subkey of the BHO key that is not in the accepted list is asked
// about; YES removes its registration, NO accepts it.
#include <unordered_set>

#include "engine/engine.h"
#include "settings/modRegistry.h"

namespace quillfence {
namespace {

// HKEY_LOCAL_MACHINE as the enumerator's 32-bit root value.
constexpr std::int32_t kLocalMachine = static_cast<std::int32_t>(0x80000002u);

const std::string kClassesPrefix = "SOFTWARE\\Classes\\CLSID\\";

}  // namespace

std::vector<std::string> Engine::EnumerateBhos() {
  registry_.ClassKey(kLocalMachine);
  registry_.SectionKey(kBhoKey);
  std::vector<std::string> names;
  std::int32_t count = 0;
  registry_.EnumerateSections(names, count);
  names.resize(static_cast<std::size_t>(count));
  return names;
}

void Engine::ListBaselineBhos() {
  std::vector<std::string> names = EnumerateBhos();
  if (!names.empty()) BHOListOld = std::move(names);
}

void Engine::ListCurrentBhos() {
  for (std::string& name : EnumerateBhos()) BHOListNew.push_back(std::move(name));
}

void Engine::CheckBhos() {
  // An enumeration that finds nothing keeps the last names: a BHO removed last is asked
  // about again until it is accepted or another one appears.
  std::vector<std::string> names = EnumerateBhos();
  if (!names.empty()) BHOListNew = std::move(names);
  CheckNewBhos();
}

BhoQuestion Engine::BhoQuestionFor(const std::string& clsid) const {
  BhoQuestion question;
  question.clsid = clsid;
  question.progId = ReadText("HKLM", kClassesPrefix + clsid + "\\ProgID", "", kNotAvailable);
  question.location =
      ReadText("HKLM", kClassesPrefix + clsid + "\\InProcServer32", "", kNotAvailable);
  return question;
}

void Engine::CheckNewBhos() {
  const std::size_t newCount = BHOListNew.size();
  // The names accepted before this pass, looked up in one step each: a BHO key flooded
  // with thousands of subkeys would otherwise cost one comparison per pair of names at
  // every tick. Names accepted during the pass are not among them. The set is made again
  // only when the list differs from the one it was made from (comparing costs far less
  // than hashing and copying every name at every tick).
  if (BHOListOld != acceptedFrom_) {
    acceptedFrom_ = BHOListOld;
    acceptedSet_ = std::unordered_set<std::string>(BHOListOld.begin(), BHOListOld.end());
  }
  const std::unordered_set<std::string>& accepted = acceptedSet_;
  // A listing taken while another program adds and deletes subkeys can hold a name twice.
  // One answer per name and pass: a second question could remove a BHO that the first
  // answer had just accepted, leaving it in the accepted list to come back unasked.
  std::unordered_set<std::string> decided;
  for (std::size_t j = 0; j < newCount; ++j) {
    if (accepted.count(BHOListNew[j])) continue;
    const std::string name = BHOListNew[j];
    if (!decided.insert(name).second) continue;
    // After a removal the remaining new names wait for the next pass.
    if (Handled) continue;
    DecideBho(name);
  }
}

}  // namespace quillfence
