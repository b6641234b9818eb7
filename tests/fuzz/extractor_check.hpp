// The extractor run on a file's content, as the program runs it, and checked against the
// reference extraction of its rules (tests/support/reference_extraction.hpp).
#pragma once

#include <cstdint>
#include <span>

namespace fuzz {

// Scans `content` as the program does, console lines included, and aborts on any difference
// from the rules. The plans: the run's own, then chunks forced small among several workers,
// and every vector unit. A replay of the corpus runs them all; under the fuzzing engine, which
// runs the program's instrumented scan thousands of times a second, an input runs the run's
// own and one more, chosen by its bytes, so that every plan still meets a share of the inputs
// (FLOGSCAN_FUZZ_EVERY_PLAN=1 makes the engine's runs take them all, as scripts/fuzz does for
// the inputs a fuzzing run keeps).
void check_scan(std::span<const std::uint8_t> content);

}  // namespace fuzz
