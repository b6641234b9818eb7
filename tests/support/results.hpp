// Extraction results made from texts, for the tests of what the run does with a result.
#pragma once

#include <string>
#include <vector>

#include "base/extraction.hpp"

namespace support {

// A result whose entries are the given texts, each held in memory of the result's own.
flogscan::ExtractionResult result_of(const std::vector<std::string>& flogs,
                                     const std::vector<std::string>& dflogs);

}  // namespace support
