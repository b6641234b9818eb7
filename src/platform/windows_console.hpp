// What the Windows console file shares with the process file and the tests: where a standard
// stream goes, and a counter value as a clock reading.
#pragma once

#include <cstdint>

#include "platform/platform.hpp"

namespace flogscan::platform {

// A counter value in seconds and nanoseconds, both rounded down: the nanoseconds are
// (ticks mod frequency) * 10^9 / frequency, taken in three steps of 10^3 so that no product
// overflows for any frequency below 10^16.
ClockReading clock_reading(std::uint64_t ticks, std::uint64_t frequency);

// Whether `stream` goes to a console window, as its first use learned it (the first use is this
// call where none came before).
bool writes_to_console(Stream stream);

}  // namespace flogscan::platform
