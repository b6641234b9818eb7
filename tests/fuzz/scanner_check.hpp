// The marker scanner run on a file's content and checked against a plain reading of its
// rules: the scan text is the bytes below 0x80; every position p with p + 7 < n is visited,
// FLog tested before DFLog; an entry runs from its marker to the first NUL at or after it, or
// to the end of the text when none follows; the percentage is p / n * 100 in doubles, rounded
// half away from zero.
#pragma once

#include <cstdint>
#include <span>

namespace fuzz {

// The percentage of `position` in a scan text of `length` characters, by the rule above.
std::uint64_t rounded_percentage(std::uint64_t position, std::uint64_t length);

// Scans `content` as the program does, console lines included, with the run's own plan and
// with chunks forced small among several workers and vector units, and aborts on any
// difference from the rules.
void check_scan(std::span<const std::uint8_t> content);

}  // namespace fuzz
