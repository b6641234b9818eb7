// The console streams, the command line, the clock and the exit of the Windows platform files.
#pragma once

#include <cstdint>

#include "platform/platform.hpp"

namespace flogscan::platform {

// A counter value in seconds and nanoseconds, both rounded down: the nanoseconds are
// (ticks mod frequency) * 10^9 / frequency, taken in three steps of 10^3 so that no product
// overflows for any frequency below 10^16.
ClockReading clock_reading(std::uint64_t ticks, std::uint64_t frequency);

}  // namespace flogscan::platform
