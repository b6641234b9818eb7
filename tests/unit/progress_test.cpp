// The progress line of a find, byte for byte, and the percentage it shows, each against
// expectations of the test's own: written-out lines, std::to_string of the position, and
// std::round of the same quotient of doubles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "report/progress.hpp"

namespace flogscan {
namespace {

// The line of `find` in a scan text of `length` characters.
std::string line_of(const MarkerFind& find, std::uint64_t length) {
  LineBuffer buffer;
  buffer.fill('#');
  return std::string(progress_text(find, length, buffer));
}

// The percentage as the line shows it, by the maths library: the quotient of doubles times
// 100, rounded half away from zero.
std::uint64_t rounded_percentage(std::uint64_t position, std::uint64_t length) {
  return static_cast<std::uint64_t>(
      std::round(static_cast<double>(position) / static_cast<double>(length) * 100.0));
}

TEST(Progress, LineText) {
  struct Row {
    MarkerFind find;
    std::uint64_t length;
    const char* line;
  };
  const Row rows[] = {
      {{MarkerKind::flog, 25}, 200, "Found FLog starting at byte: 25 (13% read)\n"},
      {{MarkerKind::dflog, 1990}, 2000, "Found DFLog starting at byte: 1990 (100% read)\n"},
      {{MarkerKind::flog, 0}, 1, "Found FLog starting at byte: 0 (0% read)\n"},
      {{MarkerKind::dflog, 99999999},
       100000000,
       "Found DFLog starting at byte: 99999999 (100% read)\n"},
      {{MarkerKind::flog, 100000000},
       300000000,
       "Found FLog starting at byte: 100000000 (33% read)\n"},
      {{MarkerKind::dflog, UINT64_MAX},
       UINT64_MAX,
       "Found DFLog starting at byte: 18446744073709551615 (100% read)\n"},
      // A position past the length, which no scan gives, still shows its percentage whole.
      {{MarkerKind::flog, 1500}, 1000, "Found FLog starting at byte: 1500 (150% read)\n"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(line_of(row.find, row.length), row.line);
  }
}

// Positions of every number of digits, each at the edges of its width, and every percentage,
// in both families.
TEST(Progress, EveryWidthOfPositionAndEveryPercentage) {
  std::vector<std::uint64_t> positions = {0, UINT64_MAX};
  for (std::uint64_t power = 1; power <= UINT64_MAX / 10; power *= 10) {
    positions.insert(positions.end(), {power - 1, power, power + 1, power * 10 - 1, power * 5});
  }
  struct Case {
    std::uint64_t position, length;
  };
  std::vector<Case> cases;
  for (const std::uint64_t position : positions) cases.push_back({position, UINT64_MAX});
  for (std::uint64_t position = 0; position <= 1000; position += 5) {
    cases.push_back({position, 1000});
  }
  for (std::uint64_t position = 0; position <= 200; ++position) cases.push_back({position, 200});
  for (const Case& row : cases) {
    for (const MarkerKind kind : {MarkerKind::flog, MarkerKind::dflog}) {
      EXPECT_EQ(line_of({kind, row.position}, row.length),
                std::string(kind == MarkerKind::flog ? "Found FLog" : "Found DFLog") +
                    " starting at byte: " + std::to_string(row.position) + " (" +
                    std::to_string(rounded_percentage(row.position, row.length)) + "% read)\n");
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
