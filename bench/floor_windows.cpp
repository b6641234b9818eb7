// The floor of a run of flogscan.exe: the least a Windows program must do to give the same
// output. It splits its command line with CommandLineToArgvW, maps the file and reads every
// byte with 16-byte compares (counting the bytes equal to '['), in the workers and chunks of
// the program's own plan (`plan_scan`) for WORKERS processors, each chunk taken in turn by the
// next worker that is free, then writes the count and, given a number of lines, that many lines
// as long as flogscan's progress lines to standard output, one WriteFile each, as a line goes
// out the moment it is complete. Nothing else: no positions, no finds, no report.
//
//   floor.exe FILE WORKERS [LINES]
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef UNICODE
#define UNICODE
#endif
#include <emmintrin.h>
#include <windows.h>
// After <windows.h>, whose declarations it needs.
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cwchar>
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

// The file shared out among the workers: each takes the next chunk not yet taken.
struct Shares {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  std::size_t chunk = 0;
  std::size_t chunks = 0;
  std::atomic<std::size_t> next{0};
  std::vector<std::uint64_t> counts;
};

// One worker: counts the chunks it takes until none is left.
DWORD WINAPI work(void* parameter) {
  Shares& shares = *static_cast<Shares*>(parameter);
  for (std::size_t index; (index = shares.next.fetch_add(1)) < shares.chunks;) {
    const std::size_t from = index * shares.chunk;
    shares.counts[index] =
        count_brackets(shares.data + from, std::min(shares.chunk, shares.size - from));
  }
  return 0;
}

// Writes all of `text` to `output` with one WriteFile; false when it fails or falls short.
bool write_all(HANDLE output, const char* text, DWORD size) {
  DWORD written = 0;
  return WriteFile(output, text, size, &written, nullptr) && written == size;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || (argc != 3 && argc != 4)) {
    std::fprintf(stderr, "usage: floor.exe FILE WORKERS [LINES]\n");
    return 2;
  }
  HANDLE file = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  LARGE_INTEGER size{};
  if (file == INVALID_HANDLE_VALUE || !GetFileSizeEx(file, &size)) return 1;
  Shares shares;
  shares.size = static_cast<std::size_t>(size.QuadPart);
  HANDLE section = nullptr;
  const void* view = nullptr;
  // An empty file cannot be mapped; it has no byte to read either.
  if (shares.size > 0) {
    section = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    view = section != nullptr ? MapViewOfFile(section, FILE_MAP_READ, 0, 0, 0) : nullptr;
    if (view == nullptr) return 1;
  }
  shares.data = static_cast<const unsigned char*>(view);
  const flogscan::ScanPlan plan =
      flogscan::plan_scan(shares.size, static_cast<std::size_t>(std::max(1, _wtoi(argv[2]))),
                          flogscan::VectorWidth::sse2);
  const std::size_t workers = plan.workers;
  shares.chunk = plan.chunk_bytes;
  shares.chunks = (shares.size + shares.chunk - 1) / shares.chunk;
  shares.counts.resize(shares.chunks);
  std::vector<HANDLE> threads;
  for (std::size_t i = 1; i < workers && i < shares.chunks; ++i) {
    HANDLE thread = CreateThread(nullptr, 0, work, &shares, 0, nullptr);
    if (thread == nullptr) return 1;
    threads.push_back(thread);
  }
  work(&shares);
  if (!threads.empty()) {
    WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, INFINITE);
  }
  for (HANDLE thread : threads) CloseHandle(thread);
  std::uint64_t total = 0;
  for (std::uint64_t count : shares.counts) total += count;

  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  char count[32];
  const int length =
      std::snprintf(count, sizeof count, "%llu\n", static_cast<unsigned long long>(total));
  if (!write_all(output, count, static_cast<DWORD>(length))) return 1;
  const long lines = argc == 4 ? std::wcstol(argv[3], nullptr, 10) : 0;
  static const char line[] = "Found FLog starting at byte: 123456789 (42% read)\n";
  for (long i = 0; i < lines; ++i) {
    if (!write_all(output, line, sizeof line - 1)) return 1;
  }
  if (view != nullptr) UnmapViewOfFile(view);
  if (section != nullptr) CloseHandle(section);
  CloseHandle(file);
  LocalFree(argv);
  return 0;
}
