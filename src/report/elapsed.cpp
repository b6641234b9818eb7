/*
 * Takes the span between two clock readings and writes it in the largest unit that leaves a
 * non-zero whole part. Both steps use integers alone, so no digit is lost to rounding.
 */
#include "report/elapsed.hpp"

namespace flogscan {

namespace {
constexpr std::uint32_t nanoseconds_per_second = 1000000000;
}

ElapsedTime elapsed_between(platform::ClockReading first, platform::ClockReading second) {
  const bool later = second.seconds > first.seconds ||
                     (second.seconds == first.seconds && second.nanoseconds > first.nanoseconds);
  if (!later) return {};
  ElapsedTime elapsed{second.seconds - first.seconds, 0};
  if (second.nanoseconds >= first.nanoseconds) {
    elapsed.nanoseconds = second.nanoseconds - first.nanoseconds;
  } else {
    // Borrows one second: from 1 s 900000000 ns to 3 s 100000000 ns gives 2 - 1 = 1 s and
    // 1000000000 - 900000000 + 100000000 = 200000000 ns. A later reading with fewer nanoseconds
    // has more seconds, so there is one to borrow.
    elapsed.seconds -= 1;
    elapsed.nanoseconds = nanoseconds_per_second - first.nanoseconds + second.nanoseconds;
  }
  return elapsed;
}

std::string format_elapsed(ElapsedTime elapsed) {
  // One row per unit; the first that fits is used.
  std::uint64_t integer_part;
  std::uint32_t fraction;
  std::uint32_t divisor;
  const char* unit;
  if (elapsed.seconds > 0) {
    integer_part = elapsed.seconds;
    fraction = elapsed.nanoseconds;
    // The place value of the first fraction digit, which keeps leading zeros: 50000000 gives 0,
    // then 5, so "1.05s".
    divisor = 100000000;
    unit = "s";
  } else if (elapsed.nanoseconds >= 1000000) {
    integer_part = elapsed.nanoseconds / 1000000;
    fraction = elapsed.nanoseconds % 1000000;
    divisor = 100000;
    unit = "ms";
  } else if (elapsed.nanoseconds >= 1000) {
    integer_part = elapsed.nanoseconds / 1000;
    fraction = elapsed.nanoseconds % 1000;
    divisor = 100;
    unit = "\xC2\xB5s";  // MICRO SIGN
  } else {
    integer_part = elapsed.nanoseconds;
    fraction = 0;
    divisor = 1;
    unit = "ns";
  }
  std::string text = std::to_string(integer_part);
  if (fraction > 0) {
    text += '.';
    // Digits up to the last non-zero one: nothing rounded, no trailing zero.
    while (fraction > 0) {
      text += static_cast<char>('0' + fraction / divisor);
      fraction %= divisor;
      divisor /= 10;
    }
  }
  text += unit;
  return text;
}

}  // namespace flogscan
