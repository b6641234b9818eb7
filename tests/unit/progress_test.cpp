// The progress line of a find, byte for byte, and the percentage it shows.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fake_platform.hpp"
#include "report/progress.hpp"

namespace flogscan {
namespace {

// The line of `find` in a scan text of `length` characters, as the progress sink writes it.
std::string line_of(const MarkerFind& find, std::uint64_t length) {
  fake::reset();
  ProgressSink sink{length};
  EXPECT_TRUE(put_find(sink, find));
  return fake::state().output;
}

TEST(Progress, LineText) {
  EXPECT_EQ(line_of({MarkerKind::flog, 25}, 200), "Found FLog starting at byte: 25 (13% read)\n");
  EXPECT_EQ(line_of({MarkerKind::dflog, 1990}, 2000),
            "Found DFLog starting at byte: 1990 (100% read)\n");
  // Positions of every number of digits, each at the edges of its width, in decimal as
  // std::to_string writes them.
  std::vector<std::uint64_t> positions = {0, UINT64_MAX};
  for (std::uint64_t power = 1; power <= UINT64_MAX / 10; power *= 10) {
    positions.insert(positions.end(), {power - 1, power, power + 1, power * 10 - 1, power * 5});
  }
  // Every percentage, and one past 100 from a position past the length.
  struct Case {
    std::uint64_t position, length;
  };
  std::vector<Case> cases;
  for (const std::uint64_t position : positions) cases.push_back({position, UINT64_MAX});
  for (std::uint64_t position = 0; position <= 1000; position += 5)
    cases.push_back({position, 1000});
  cases.push_back({1500, 1000});
  for (const Case& row : cases) {
    for (const MarkerKind kind : {MarkerKind::flog, MarkerKind::dflog}) {
      EXPECT_EQ(line_of({kind, row.position}, row.length),
                std::string(kind == MarkerKind::flog ? "Found FLog" : "Found DFLog") +
                    " starting at byte: " + std::to_string(row.position) + " (" +
                    std::to_string(read_percentage(row.position, row.length)) + "% read)\n");
    }
  }
}

TEST(Progress, PercentageRoundsTheBinaryQuotient) {
  struct Row {
    std::uint64_t position, length, percent;
  };
  for (const Row& row : {Row{25, 200, 13}, Row{29, 200, 14}, Row{1990, 2000, 100}, Row{0, 9, 0},
                         Row{1, 3, 33}, Row{2, 3, 67}, Row{1, 200, 1}, Row{1, 201, 0}}) {
    EXPECT_EQ(read_percentage(row.position, row.length), row.percent)
        << row.position << "/" << row.length;
  }
}

}  // namespace
}  // namespace flogscan
