// The floor of a scan: maps a file and reads every byte with 16-byte compares (counting the
// bytes equal to '['), the file shared out as flogscan shares it: chunks of at most 8 MiB
// taken in turn by the workers, each page fetched by the worker that reads it. Nothing else:
// no positions, no finds, no output but the count.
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
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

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
  const std::size_t workers = std::max(1, std::atoi(argv[2]));
  const std::size_t chunk =
      std::min<std::size_t>(((size / workers + 63) / 64) * 64, std::size_t{8} << 20);
  const std::size_t chunks = (size + chunk - 1) / chunk;
  std::vector<std::uint64_t> counts(chunks);
  std::atomic<std::size_t> next{0};
  {
    std::vector<std::jthread> threads;
    for (std::size_t i = 0; i < workers && i < chunks; ++i) {
      threads.emplace_back([&] {
        for (std::size_t index; (index = next.fetch_add(1)) < chunks;) {
          const std::size_t from = index * chunk;
          counts[index] = count_brackets(data + from, std::min(chunk, size - from));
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
