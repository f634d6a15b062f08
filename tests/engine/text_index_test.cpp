#include "engine/text_index.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace quillfence::test {
namespace {

// Texts over several blocks (one longer than a block among them), an empty one, and many
// repeated far apart: every text finds exactly its entries, in ascending order.
TEST(TextIndex, FindsEveryEntryOfATextInOrderAcrossBlocks) {
  std::vector<std::string> texts;
  for (int i = 0; i < 4000; ++i) {
    texts.push_back("text " + std::to_string(i % 1500) + std::string(30, 'x'));
    if (i == 1234) texts.push_back(std::string(70000, 'L'));
    if (i == 2345) texts.push_back("");
  }
  TextIndex index;
  index.Reserve(texts.size());
  std::map<std::string, std::vector<std::size_t>> expected;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    index.Add(texts[i]);
    expected[texts[i]].push_back(i);
  }
  index.Build();

  EXPECT_EQ(index.size(), texts.size());
  EXPECT_EQ(index.longest(), 70000u);
  for (const auto& [text, entries] : expected) {
    EXPECT_EQ(index.Find(text), entries) << text.substr(0, 40);
  }
  EXPECT_TRUE(index.Find("text 1500" + std::string(30, 'x')).empty());
  EXPECT_TRUE(index.Find("text 1").empty());
}

TEST(TextIndex, EmptyIndexFindsNothing) {
  TextIndex index;
  EXPECT_TRUE(index.Find("").empty());
  index.Build();
  EXPECT_TRUE(index.Find("").empty());
  EXPECT_EQ(index.size(), 0u);
}

}  // namespace
}  // namespace quillfence::test
