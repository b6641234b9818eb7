// What the Windows process file shares with its tests: a counter value as a clock reading, and
// the test of the shell's image that decides the hold at exit.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/platform.hpp"

namespace flogscan::platform {

// A counter value in seconds and nanoseconds, both rounded down: the nanoseconds are
// (ticks mod frequency) * 10^9 / frequency, taken in three steps of 10^3 so that no product
// overflows for any frequency below 10^16.
ClockReading clock_reading(std::uint64_t ticks, std::uint64_t frequency);

// True when `image`, a process's image as a full path or a file name, is the Windows shell's,
// explorer.exe, whatever the case of its letters.
bool is_shell_image(std::wstring_view image);

}  // namespace flogscan::platform
