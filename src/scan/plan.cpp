#include "scan/plan.hpp"

#include <algorithm>

namespace flogscan {

namespace {

// Below this many bytes a worker costs more than it saves.
constexpr std::size_t least_bytes_per_worker = std::size_t{4} << 20;
// Beyond this many workers the memory, not the cores, sets the pace.
constexpr std::size_t most_workers = 8;
// Each worker's region comes in a few chunks, so that one whose region is done early can take
// over the end of another's; chunks of more than this gain nothing.
constexpr std::size_t chunks_per_region = 4;
constexpr std::size_t largest_chunk_bytes = std::size_t{8} << 20;

}  // namespace

ScanPlan plan_scan(std::size_t size, std::size_t processors, VectorWidth width) {
  const std::size_t workers =
      std::clamp<std::size_t>(size / least_bytes_per_worker, 1,
                              std::min(std::max<std::size_t>(processors, 1), most_workers));
  const std::size_t region = (size + workers - 1) / workers;
  // Chunk edges on cache lines.
  const std::size_t chunk =
      (std::min(region / chunks_per_region, largest_chunk_bytes) + 63) / 64 * 64;
  return ScanPlan{workers, std::max<std::size_t>(chunk, 64), width};
}

}  // namespace flogscan
