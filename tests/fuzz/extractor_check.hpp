// The extractor run on a file's content, as the program runs it, and checked against the
// reference extraction of its rules (tests/support/reference_extraction.hpp).
#pragma once

#include <cstdint>
#include <span>

namespace fuzz {

// Scans `content` as the program does, console lines included, with the run's own plan and
// with chunks forced small among several workers and vector units, and aborts on any
// difference from the rules.
void check_scan(std::span<const std::uint8_t> content);

}  // namespace fuzz
