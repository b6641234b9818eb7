/*
 * Checks the text of an elapsed time and the span between two clock readings, each against a table
 * of inputs and exact answers.
 */
#include <gtest/gtest.h>

#include "report/elapsed.hpp"

namespace flogscan {
namespace {

TEST(Elapsed, TextOfEachUnit) {
  struct Row {
    std::uint64_t seconds;
    std::uint32_t nanoseconds;
    const char* text;
  };
  // The rows sit on both sides of each change of unit and show that trailing zeros are dropped,
  // while seconds stay the largest unit (61s). The last row holds the largest 64-bit count of
  // seconds, which a total in nanoseconds or a double could not carry exactly.
  const Row rows[] = {
      {0, 0, "0ns"},
      {0, 999, "999ns"},
      {0, 1000, "1\xC2\xB5s"},
      {0, 1500, "1.5\xC2\xB5s"},
      {0, 4321, "4.321\xC2\xB5s"},
      {0, 120000, "120\xC2\xB5s"},
      {0, 999999, "999.999\xC2\xB5s"},
      {0, 1000000, "1ms"},
      {0, 1050000, "1.05ms"},
      {0, 1234500, "1.2345ms"},
      {0, 12345678, "12.345678ms"},
      {0, 250000000, "250ms"},
      {0, 999999999, "999.999999ms"},
      {1, 500000000, "1.5s"},
      {1, 234567891, "1.234567891s"},
      {2, 0, "2s"},
      {3, 7, "3.000000007s"},
      {12, 30000000, "12.03s"},
      {61, 0, "61s"},
      {18446744073709551615ull, 999999999, "18446744073709551615.999999999s"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(format_elapsed({row.seconds, row.nanoseconds}), row.text)
        << row.seconds << "s " << row.nanoseconds << "ns";
  }
}

TEST(Elapsed, SpanBetweenReadings) {
  struct Row {
    platform::ClockReading first, second;
    std::uint64_t seconds;
    std::uint32_t nanoseconds;
  };
  // The second row needs a borrow: 7 - 5 is 2 seconds, less 800000000 nanoseconds, which leaves 1
  // second and 200000000.
  const Row rows[] = {
      {{5, 100}, {5, 350}, 0, 250},
      {{5, 900000000}, {7, 100000000}, 1, 200000000},
      {{5, 100}, {5, 100}, 0, 0},  // not later: zero
      {{6, 0}, {5, 999999999}, 0, 0},
  };
  for (const Row& row : rows) {
    const ElapsedTime elapsed = elapsed_between(row.first, row.second);
    EXPECT_EQ(elapsed.seconds, row.seconds);
    EXPECT_EQ(elapsed.nanoseconds, row.nanoseconds);
  }
}

}  // namespace
}  // namespace flogscan
