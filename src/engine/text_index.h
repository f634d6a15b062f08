// Entries by text: texts added in entry order, and the entries equal to a text, ascending.
// Made for many thousand short texts loaded at once: the texts lie in blocks of at most
// 64 KiB, and an open-addressing table leads from a text to its first entry, the next
// entries of the same text following in a chain. No block is large (a large block is
// memory new to the process every time it is made) and there is none per entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillfence {

class TextIndex {
 public:
  // Room for count entries (a hint).
  void Reserve(std::size_t count);
  // The text of the next entry.
  void Add(std::string_view text);
  // Makes the entries added so far findable; call it after the last Add.
  void Build();

  std::size_t size() const { return places_.size(); }
  // The length of the longest text: no longer text is listed.
  std::size_t longest() const { return longest_; }
  // The entries whose text is text, ascending; empty when there are none.
  std::vector<std::size_t> Find(std::string_view text) const;

 private:
  static constexpr std::uint32_t kNoEntry = 0xFFFFFFFFu;
  static constexpr std::size_t kBlockSize = 64 * 1024;
  struct Place {
    std::uint32_t block = 0;
    std::uint32_t at = 0;
    std::uint32_t size = 0;
  };

  std::string_view Text(std::uint32_t entry) const;
  // The slot of text: the one holding its first entry, or the empty one where it goes.
  std::size_t SlotOf(std::string_view text) const;

  std::vector<std::string> blocks_;
  std::vector<Place> places_;         // of each entry's text
  std::vector<std::uint32_t> slots_;  // first entry of each text, or kNoEntry
  std::vector<std::uint32_t> next_;   // next entry of the same text, or kNoEntry
  std::size_t longest_ = 0;
};

}  // namespace quillfence
