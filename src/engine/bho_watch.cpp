// The BHO watch: every subkey of the BHO key that is not in the accepted list is asked
// about; YES removes its registration, NO accepts it. Each registry view has its own BHO
// key and its own two lists; a CLSID registered in both views is two registrations.
#include <algorithm>
#include <unordered_set>

#include "engine/engine.h"
#include "settings/modRegistry.h"

namespace quillfence {
namespace {

const std::string kClassesPrefix = "SOFTWARE\\Classes\\CLSID\\";

}  // namespace

std::vector<std::string> Engine::EnumerateBhos(RegistryView view) {
  // An enumerator of each view's own keeps that view's key open from one tick to the next.
  cRegistry& registry = bhoKeys_[ViewIndex(view)];
  registry.ClassKey(kRootLocalMachine);
  registry.SectionKey(kBhoKey);
  registry.View(view);
  std::vector<std::string> names;
  std::int32_t count = 0;
  registry.EnumerateSections(names, count);
  names.resize(static_cast<std::size_t>(count));
  return names;
}

void Engine::ListBaselineBhos() {
  for (RegistryView view : kBhoViews) {
    std::vector<std::string> names = EnumerateBhos(view);
    if (!names.empty()) OldBhos(view) = std::move(names);
  }
}

void Engine::ListCurrentBhos() {
  for (RegistryView view : kBhoViews) {
    for (std::string& name : EnumerateBhos(view)) NewBhos(view).push_back(std::move(name));
  }
}

void Engine::CheckBhos() {
  // A view whose key holds no subkey, or does not exist, has no BHO: its list empties, so
  // that a BHO removed last is not asked about again. A key that cannot be read keeps the
  // last names until it can.
  for (RegistryView view : kBhoViews) {
    std::vector<std::string> names = EnumerateBhos(view);
    seen_.bhos[ViewIndex(view)] = names;
    if (!names.empty() || bhoKeys_[ViewIndex(view)].Listed()) NewBhos(view) = std::move(names);
  }
  CheckNewBhos();
}

BhoQuestion Engine::BhoQuestionFor(const std::string& clsid, RegistryView view) const {
  BhoQuestion question;
  question.clsid = clsid;
  question.view = view;
  // The class registration of the view the BHO is registered in: a 32-bit BHO's class
  // lives in the 32-bit view, and the same CLSID may name another file in the other.
  question.progId = ReadText("HKLM", kClassesPrefix + clsid + "\\ProgID", "", kNotAvailable, view);
  question.location =
      ReadText("HKLM", kClassesPrefix + clsid + "\\InProcServer32", "", kNotAvailable, view);
  return question;
}

void Engine::CheckNewBhos() {
  // Handled is not cleared between the views: after a removal the remaining new names of
  // both views wait for the next pass.
  for (RegistryView view : kBhoViews) CheckNewBhos(view);
}

void Engine::CheckNewBhos(RegistryView view) {
  const std::vector<std::string>& oldList = OldBhos(view);
  const std::vector<std::string>& newList = NewBhos(view);
  const std::size_t newCount = newList.size();
  // The names accepted before this pass, looked up in one step each: a BHO key flooded
  // with thousands of subkeys would otherwise cost one comparison per pair of names at
  // every tick. Names accepted during the pass are not among them. The set is made again
  // only when the list differs from the one it was made from (comparing costs far less
  // than hashing and copying every name at every tick).
  const std::size_t index = ViewIndex(view);
  if (oldList != acceptedFrom_[index]) {
    acceptedFrom_[index] = oldList;
    acceptedSet_[index] = std::unordered_set<std::string>(oldList.begin(), oldList.end());
  }
  const std::unordered_set<std::string>& accepted = acceptedSet_[index];
  // A listing taken while another program adds and deletes subkeys can hold a name twice.
  // One answer per name and pass: a second question could remove a BHO that the first
  // answer had just accepted, leaving it in the accepted list to come back unasked.
  std::unordered_set<std::string> decided;
  for (std::size_t j = 0; j < newCount; ++j) {
    if (accepted.count(newList[j])) continue;
    const std::string name = newList[j];
    if (!decided.insert(name).second) continue;
    // After a removal the remaining new names wait for the next pass.
    if (Handled) continue;
    DecideBho(name, view);
  }
}

}  // namespace quillfence
