// The plan of a scan: how many workers share out a file's bytes, in chunks of what size. A file
// of its own, which needs nothing of the system, so that the benchmark's floors share a file
// out by the very rule the program does.
#pragma once

#include <cstddef>

#include "scan/kernels.hpp"

namespace flogscan {

// How a scan shares out its bytes: chunks of `chunk_bytes` (the last one shorter; 0 for a
// single chunk) in `workers` contiguous regions, one per worker, the calling thread among
// them, and the vector unit of the kernels.
struct ScanPlan {
  std::size_t workers = 1;
  std::size_t chunk_bytes = 0;
  VectorWidth width = VectorWidth::scalar;
};

// The plan of a scan over `size` bytes with `processors` usable processors and the vector unit
// `width`: a worker per processor up to a cap, fewer for small files (one below a few MiB),
// each worker's region in a few chunks of a few MiB at most, their edges on cache lines.
ScanPlan plan_scan(std::size_t size, std::size_t processors, VectorWidth width);

}  // namespace flogscan
