#include "engine/text_index.h"

#include <algorithm>
#include <functional>

namespace quillfence {

void TextIndex::Reserve(std::size_t count) {
  places_.reserve(count);
}

void TextIndex::Add(std::string_view text) {
  // A block grows as texts come, up to its size: a database of a few entries takes
  // little room.
  if (blocks_.empty() || blocks_.back().size() + text.size() > kBlockSize) blocks_.emplace_back();
  std::string& block = blocks_.back();
  places_.push_back({static_cast<std::uint32_t>(blocks_.size() - 1),
                     static_cast<std::uint32_t>(block.size()),
                     static_cast<std::uint32_t>(text.size())});
  block += text;
  longest_ = std::max(longest_, text.size());
}

void TextIndex::Build() {
  std::size_t size = 16;
  while (size < places_.size() * 2) size *= 2;
  slots_.assign(size, kNoEntry);
  next_.assign(places_.size(), kNoEntry);
  // From the last entry to the first, each put before the entries of its text already in
  // the table, so that every chain runs in ascending order.
  for (std::size_t i = places_.size(); i-- > 0;) {
    auto entry = static_cast<std::uint32_t>(i);
    std::uint32_t& slot = slots_[SlotOf(Text(entry))];
    next_[entry] = slot;
    slot = entry;
  }
}

std::vector<std::size_t> TextIndex::Find(std::string_view text) const {
  std::vector<std::size_t> found;
  if (slots_.empty()) return found;
  for (std::uint32_t entry = slots_[SlotOf(text)]; entry != kNoEntry; entry = next_[entry]) {
    found.push_back(entry);
  }
  return found;
}

std::string_view TextIndex::Text(std::uint32_t entry) const {
  const Place& place = places_[entry];
  return std::string_view(blocks_[place.block]).substr(place.at, place.size);
}

std::size_t TextIndex::SlotOf(std::string_view text) const {
  // At most half the slots are taken, so an empty one ends every search.
  std::size_t mask = slots_.size() - 1;
  for (std::size_t at = std::hash<std::string_view>()(text) & mask;; at = (at + 1) & mask) {
    if (slots_[at] == kNoEntry || Text(slots_[at]) == text) return at;
  }
}

}  // namespace quillfence
