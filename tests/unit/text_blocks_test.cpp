// The room for copied texts: each text contiguous, where it was copied for good, in blocks of
// the promised sizes.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "scan/text_blocks.hpp"

namespace flogscan {
namespace {

TEST(TextBlocks, EachTextStaysWhereItWasCopied) {
  // Room asked for, and how much of it is kept.
  struct Take {
    std::size_t room, kept;
  };
  struct Row {
    const char* name;
    std::vector<Take> takes;
    std::size_t blocks;  // handed over at the end
  };
  constexpr std::size_t mib = std::size_t{1} << 20;
  const Row rows[] = {
      {"nothing", {}, 0},
      {"short texts share the first block", {{10, 10}, {20, 20}, {30, 30}}, 1},
      {"the first block is 4 KiB", {{4096, 4096}, {1, 1}}, 2},
      {"a text that does not fit the room left starts the next block",
       {{4000, 4000}, {200, 200}},
       2},
      {"room kept short leaves the rest", {{100, 10}, {4086, 4086}}, 1},
      {"room kept short leaves no more than its rest", {{100, 10}, {4087, 4087}}, 2},
      {"blocks double", {{4096, 4096}, {8192, 8192}, {16384, 16384}, {1, 1}}, 4},
      {"a text of the largest block's size", {{mib, mib}}, 1},
      {"a longer text has a block of its own, and the next goes where there is room",
       {{100, 100}, {mib + 1, mib + 1}, {50, 50}},
       2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TextBlocks blocks;
    std::vector<std::pair<const char*, std::string>> texts;
    char fill = 'a';
    for (const Take& take : row.takes) {
      char* room = blocks.room(take.room);
      std::memset(room, fill, take.room);  // the whole room is there to write
      blocks.keep(take.kept);
      texts.emplace_back(room, std::string(take.kept, fill));
      fill = fill == 'z' ? 'a' : static_cast<char>(fill + 1);
    }
    std::vector<std::unique_ptr<char[]>> handed;
    blocks.move_into(handed);
    EXPECT_EQ(handed.size(), row.blocks);
    for (const auto& [at, text] : texts) {
      EXPECT_EQ(std::string(at, text.size()), text);
    }
  }
}

}  // namespace
}  // namespace flogscan
