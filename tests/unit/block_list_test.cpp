// The block list: what goes in comes out in order, stays where it was put, and goes by blocks.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "base/block_list.hpp"

namespace flogscan {
namespace {

// A list of the values 0 to `count` - 1.
BlockList<std::size_t> counted(std::size_t count) {
  BlockList<std::size_t> list;
  for (std::size_t value = 0; value < count; ++value) list.push_back(value);
  return list;
}

// The values of the list, in the order its iterators give them.
std::vector<std::size_t> values_of(const BlockList<std::size_t>& list) {
  return std::vector<std::size_t>(list.begin(), list.end());
}

std::vector<std::size_t> from_to(std::size_t first, std::size_t end) {
  std::vector<std::size_t> values;
  for (std::size_t value = first; value < end; ++value) values.push_back(value);
  return values;
}

// Lists of sizes at the edges of their blocks (256, then 512, 1024, ... 16384 values each):
// every value stays at the place push_back gave it while the list grows, the blocks are as
// large as promised, and popping, visiting a range and joining two lists keep the order.
TEST(BlockList, GrowsInBlocksThatStayWhereTheyAre) {
  struct Row {
    std::size_t count;   // values pushed
    std::size_t blocks;  // blocks they take
    std::size_t popped;  // values then popped from the end
    std::size_t first;   // the range visited, from this index on
    std::size_t visited;
  };
  const Row rows[] = {
      {0, 0, 0, 0, 0},           {1, 1, 1, 0, 0},
      {255, 1, 0, 250, 5},       {256, 1, 0, 0, 256},
      {257, 2, 1, 255, 1},       {768, 2, 0, 200, 300},
      {769, 3, 1, 760, 8},       {32512, 7, 0, 16000, 500},
      {32513, 8, 2, 32000, 511}, {100000, 12, 300, 0, 99700},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.count);
    BlockList<std::size_t> list;
    std::vector<const std::size_t*> places;
    for (std::size_t value = 0; value < row.count; ++value)
      places.push_back(&list.push_back(value));
    EXPECT_EQ(list.size(), row.count);
    EXPECT_EQ(list.empty(), row.count == 0);
    EXPECT_EQ(list.blocks().size(), row.blocks);
    for (std::size_t index = 0; index < row.count; ++index) {
      ASSERT_EQ(*places[index], index) << "moved";
    }
    for (std::size_t block = 0; block < list.blocks().size(); ++block) {
      const std::size_t size = std::size_t{256} << std::min<std::size_t>(block, 6);
      EXPECT_EQ(list.blocks()[block].capacity(), size) << block;
    }
    EXPECT_EQ(values_of(list), from_to(0, row.count));

    for (std::size_t i = 0; i < row.popped; ++i) list.pop_back();
    const std::size_t left = row.count - row.popped;
    EXPECT_EQ(list.size(), left);
    EXPECT_EQ(values_of(list), from_to(0, left));
    if (left > 0) {
      EXPECT_EQ(list.back(), left - 1);
    }

    std::vector<std::size_t> visited;
    list.visit_range(row.first, row.visited, [&](std::size_t value) { visited.push_back(value); });
    EXPECT_EQ(visited, from_to(row.first, row.first + row.visited));

    BlockList<std::size_t> joined = counted(3);
    joined.append(std::move(list));
    std::vector<std::size_t> expected = from_to(0, 3);
    for (std::size_t value = 0; value < left; ++value) expected.push_back(value);
    EXPECT_EQ(values_of(joined), expected);
    EXPECT_EQ(joined.size(), 3 + left);
    EXPECT_TRUE(list.empty());  // NOLINT(bugprone-use-after-move): append empties its source
    EXPECT_EQ(values_of(list), std::vector<std::size_t>{});
  }
}

}  // namespace
}  // namespace flogscan
