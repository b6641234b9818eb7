// The floor of a scan: maps a file and reads every byte with 16-byte compares (counting the
// bytes equal to '['), the file shared out as flogscan shares it: the program's own plan
// (`plan_scan`) for WORKERS processors gives the workers and the chunks, a contiguous region
// per worker, taken front to back by its worker, and once a worker's region is done the last
// chunk of the region with the most left; each page fetched by the worker that reads it.
// Nothing else: no positions, no finds, no output but the count.
//
// Given a number of lines, it then writes that many lines as long as flogscan's progress
// lines to standard output, one write each, as a line-buffered stream must: the floor of a
// run that has that many finds to show.
//
//   floor FILE WORKERS [LINES]
#include <emmintrin.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "scan/plan.hpp"

namespace {

// Bytes equal to '[' in [data, data + size).
std::uint64_t count_brackets(const unsigned char* data, std::size_t size) {
  const __m128i bracket = _mm_set1_epi8('[');
  std::uint64_t count = 0;
  std::size_t at = 0;
  for (; size - at >= 64; at += 64) {
    const auto* base = reinterpret_cast<const __m128i*>(data + at);
    const __m128i e0 = _mm_cmpeq_epi8(_mm_loadu_si128(base), bracket);
    const __m128i e1 = _mm_cmpeq_epi8(_mm_loadu_si128(base + 1), bracket);
    const __m128i e2 = _mm_cmpeq_epi8(_mm_loadu_si128(base + 2), bracket);
    const __m128i e3 = _mm_cmpeq_epi8(_mm_loadu_si128(base + 3), bracket);
    const std::uint64_t mask =
        static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(e0))) |
        static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(e1))) << 16 |
        static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(e2))) << 32 |
        static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(e3))) << 48;
    count += static_cast<std::uint64_t>(__builtin_popcountll(mask));
  }
  for (; at < size; ++at) count += data[at] == '[';
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: floor FILE WORKERS [LINES]\n");
    return 2;
  }
  const int descriptor = open(argv[1], O_RDONLY);
  struct stat status {};
  if (descriptor < 0 || fstat(descriptor, &status) != 0 || status.st_size <= 0) return 1;
  const auto size = static_cast<std::size_t>(status.st_size);
  void* view = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
  if (view == MAP_FAILED) return 1;
  const auto* data = static_cast<const unsigned char*>(view);
  const flogscan::ScanPlan plan = flogscan::plan_scan(
      size, static_cast<std::size_t>(std::max(1, std::atoi(argv[2]))), flogscan::VectorWidth::sse2);
  const std::size_t workers = plan.workers;
  const std::size_t chunk = plan.chunk_bytes;
  const std::size_t chunks = (size + chunk - 1) / chunk;
  std::vector<std::uint64_t> counts(chunks);
  std::mutex lock;
  std::vector<std::pair<std::size_t, std::size_t>> regions;  // [next, end) of each worker
  for (std::size_t w = 0; w < workers; ++w) {
    regions.emplace_back(chunks * w / workers, chunks * (w + 1) / workers);
  }
  const auto next_chunk = [&](std::size_t worker) -> std::ptrdiff_t {
    const std::lock_guard<std::mutex> hold(lock);
    auto& own = regions[worker];
    if (own.first < own.second) return static_cast<std::ptrdiff_t>(own.first++);
    auto* fullest = &own;
    for (auto& other : regions) {
      if (other.second - other.first > fullest->second - fullest->first) fullest = &other;
    }
    if (fullest->first == fullest->second) return -1;
    return static_cast<std::ptrdiff_t>(--fullest->second);
  };
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < workers && i < chunks; ++i) {
      threads.emplace_back([&, i] {
        for (std::ptrdiff_t index; (index = next_chunk(i)) >= 0;) {
          const std::size_t from = static_cast<std::size_t>(index) * chunk;
          counts[static_cast<std::size_t>(index)] =
              count_brackets(data + from, std::min(chunk, size - from));
        }
      });
    }
  }
  std::uint64_t total = 0;
  for (std::uint64_t count : counts) total += count;
  std::printf("%llu\n", static_cast<unsigned long long>(total));
  std::fflush(stdout);
  const long lines = argc == 4 ? std::atol(argv[3]) : 0;
  char line[] = "Found FLog starting at byte: 123456789 (42% read)\n";
  for (long i = 0; i < lines; ++i) {
    if (write(STDOUT_FILENO, line, sizeof line - 1) < 0) return 1;
  }
  munmap(view, size);
  return 0;
}
