// Durations of the scan and their text form.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.hpp"

namespace flogscan {

struct ElapsedTime {
  std::uint64_t seconds = 0;
  std::uint32_t nanoseconds = 0;  // below 1000000000
};

// The span from `first` to `second`; zero when `second` is not later.
ElapsedTime elapsed_between(platform::ClockReading first, platform::ClockReading second);

// The duration in one unit (s, ms, µs or ns) with every significant fraction digit.
std::string format_elapsed(ElapsedTime elapsed);

}  // namespace flogscan
