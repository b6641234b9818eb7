// The extractor on arbitrary file content, checked against its rules (extractor_check).
#include <cstdint>
#include <cstring>
#include <string>

#include "extractor_check.hpp"
#include "properties.hpp"
#include "reference_extraction.hpp"
#include "report/progress.hpp"
#include "run/extractor.hpp"

namespace {

// The first 16 bytes read as a position and a length, so the rounding meets magnitudes
// that no fuzzed file reaches.
void check_percentage_of_large_values(const std::uint8_t* data, std::size_t size) {
  if (size < 16) return;
  std::uint64_t position;
  std::uint64_t length;
  std::memcpy(&position, data, 8);
  std::memcpy(&length, data + 8, 8);
  if (length == 0) return;
  position %= length;
  const std::uint64_t percent = flogscan::read_percentage(position, length);
  fuzz::require(percent == reference::rounded_percentage(position, length) && percent <= 100,
                "percentage of a large position",
                std::to_string(position) + " of " + std::to_string(length) + " gave " +
                    std::to_string(percent));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::check_scan({data, size});
  check_percentage_of_large_values(data, size);
  return 0;
}
