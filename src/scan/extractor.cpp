#include "scan/extractor.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "console/console.hpp"
#include "console/locations.hpp"
#include "console/stop.hpp"
#include "text/paths.hpp"

#if defined(__SSE2__) || defined(_M_X64)
#include <immintrin.h>
#define FLOGSCAN_SSE2 1
#if defined(__GNUC__)
// The wider unit is compiled in beside the baseline and chosen at run time, so the program
// still runs on every x86-64 processor.
#define FLOGSCAN_AVX2 __attribute__((target("avx2")))
#endif
#endif

namespace flogscan {

namespace {

constexpr std::string_view flog_marker = "[FLog::";
constexpr std::string_view dflog_marker = "[DFLog::";
constexpr std::size_t longest_marker = 8;

// Number of bytes of 0x80 and above in [from, to), one byte at a time.
std::uint64_t count_high_scalar(const unsigned char* data, std::size_t from, std::size_t to) {
  std::uint64_t high = 0;
  for (std::size_t at = from; at < to; ++at) high += data[at] >> 7;
  return high;
}

// The first byte at or after `from` that is '[' (or `size`), adding the high bytes before it
// to `high`, one byte at a time.
std::size_t find_bracket_scalar(const unsigned char* data, std::size_t from, std::size_t size,
                                std::uint64_t& high) {
  std::size_t at = from;
  for (; at < size; ++at) {
    if (data[at] == '[') return at;
    high += data[at] >> 7;
  }
  return size;
}

#ifdef FLOGSCAN_SSE2
// Number of bytes of 0x80 and above in [from, to), 16 bytes a compare.
std::uint64_t count_high_sse2(const unsigned char* data, std::size_t from, std::size_t to) {
  std::uint64_t high = 0;
  std::size_t at = from;
  const __m128i zero = _mm_setzero_si128();
  while (to - at >= 64) {
    // Four independent compares a round keep the loop at memory speed; a lane gains at most 4
    // a round, so 63 rounds cannot overflow it.
    __m128i lanes = zero;
    for (int round = 0; round < 63 && to - at >= 64; ++round, at += 64) {
      const auto* base = reinterpret_cast<const __m128i*>(data + at);
      const __m128i h0 = _mm_cmplt_epi8(_mm_loadu_si128(base), zero);
      const __m128i h1 = _mm_cmplt_epi8(_mm_loadu_si128(base + 1), zero);
      const __m128i h2 = _mm_cmplt_epi8(_mm_loadu_si128(base + 2), zero);
      const __m128i h3 = _mm_cmplt_epi8(_mm_loadu_si128(base + 3), zero);
      lanes = _mm_sub_epi8(lanes, _mm_add_epi8(_mm_add_epi8(h0, h1), _mm_add_epi8(h2, h3)));
    }
    const __m128i sums = _mm_sad_epu8(lanes, zero);
    high += static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
            static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
  return high + count_high_scalar(data, at, to);
}

// Lanes of `block` that can start a marker, given the bytes one further on, in their top bits:
// a '[' whose next byte is 'F' or 'D', or 0x80 or above (skipped, so the next character lies
// further on). Only the top bits are meaningful; callers read them with movemask.
inline __m128i candidate_lanes(__m128i block, __m128i next) {
  // 'D' (0x44) and 'F' (0x46) differ in one bit only; a high byte has its top bit already.
  const __m128i letter =
      _mm_cmpeq_epi8(_mm_or_si128(next, _mm_set1_epi8(0x02)), _mm_set1_epi8('F'));
  return _mm_and_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('[')), _mm_or_si128(letter, next));
}

// `find_bracket` 16 bytes a compare. Every '[' that starts a marker is returned; others may
// be, and the caller tests them.
std::size_t find_bracket_sse2(const unsigned char* data, std::size_t from, std::size_t size,
                              std::uint64_t& high) {
  std::size_t at = from;
  const __m128i zero = _mm_setzero_si128();
  // Each block is read again one byte further on, so 65 bytes must remain.
  while (size - at > 64) {
    __m128i lanes = zero;
    int round = 0;
    bool candidate = false;
    // A lane gains at most 4 a round, so 63 rounds cannot overflow it.
    for (; round < 63 && size - at > 64; ++round, at += 64) {
      const auto* base = reinterpret_cast<const __m128i*>(data + at);
      const auto* next = reinterpret_cast<const __m128i*>(data + at + 1);
      const __m128i b0 = _mm_loadu_si128(base);
      const __m128i b1 = _mm_loadu_si128(base + 1);
      const __m128i b2 = _mm_loadu_si128(base + 2);
      const __m128i b3 = _mm_loadu_si128(base + 3);
      // Most blocks hold no '[' at all; only those that do pay for the full test.
      const __m128i bracket = _mm_set1_epi8('[');
      const __m128i brackets =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b0, bracket), _mm_cmpeq_epi8(b1, bracket)),
                       _mm_or_si128(_mm_cmpeq_epi8(b2, bracket), _mm_cmpeq_epi8(b3, bracket)));
      if (_mm_movemask_epi8(brackets) != 0) {
        const __m128i any =
            _mm_or_si128(_mm_or_si128(candidate_lanes(b0, _mm_loadu_si128(next)),
                                      candidate_lanes(b1, _mm_loadu_si128(next + 1))),
                         _mm_or_si128(candidate_lanes(b2, _mm_loadu_si128(next + 2)),
                                      candidate_lanes(b3, _mm_loadu_si128(next + 3))));
        if (_mm_movemask_epi8(any) != 0) {
          candidate = true;
          break;
        }
      }
      const __m128i h0 = _mm_cmplt_epi8(b0, zero);
      const __m128i h1 = _mm_cmplt_epi8(b1, zero);
      const __m128i h2 = _mm_cmplt_epi8(b2, zero);
      const __m128i h3 = _mm_cmplt_epi8(b3, zero);
      lanes = _mm_sub_epi8(lanes, _mm_add_epi8(_mm_add_epi8(h0, h1), _mm_add_epi8(h2, h3)));
    }
    const __m128i sums = _mm_sad_epu8(lanes, zero);
    high += static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
            static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    if (candidate) {
      // The candidate lies in these 64 bytes: find it 16 at a time. The search stays within
      // them even if the bytes changed since (a mapped file written to meanwhile).
      for (const std::size_t end = at + 64; at < end; at += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at + 1));
        const unsigned starts =
            static_cast<unsigned>(_mm_movemask_epi8(candidate_lanes(block, next)));
        const unsigned highs = static_cast<unsigned>(_mm_movemask_epi8(block));
        if (starts != 0) {
          const int first = std::countr_zero(starts);
          high += static_cast<unsigned>(std::popcount(highs & ((1u << first) - 1)));
          return at + static_cast<std::size_t>(first);
        }
        high += static_cast<unsigned>(std::popcount(highs));
      }
    }
  }
  return find_bracket_scalar(data, at, size, high);
}
#endif

#ifdef FLOGSCAN_AVX2
// Number of bytes of 0x80 and above in [from, to), 32 bytes a compare.
FLOGSCAN_AVX2 std::uint64_t count_high_avx2(const unsigned char* data, std::size_t from,
                                            std::size_t to) {
  std::uint64_t high = 0;
  std::size_t at = from;
  const __m256i zero = _mm256_setzero_si256();
  while (to - at >= 64) {
    // A lane gains at most 2 a round, so 127 rounds cannot overflow it.
    __m256i lanes = zero;
    for (int round = 0; round < 127 && to - at >= 64; ++round, at += 64) {
      const auto* base = reinterpret_cast<const __m256i*>(data + at);
      const __m256i h0 = _mm256_cmpgt_epi8(zero, _mm256_loadu_si256(base));
      const __m256i h1 = _mm256_cmpgt_epi8(zero, _mm256_loadu_si256(base + 1));
      lanes = _mm256_sub_epi8(lanes, _mm256_add_epi8(h0, h1));
    }
    const __m256i sums = _mm256_sad_epu8(lanes, zero);
    high += static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 0)) +
            static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 1)) +
            static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 2)) +
            static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 3));
  }
  return high + count_high_scalar(data, at, to);
}

// `candidate_lanes` for 32 bytes.
FLOGSCAN_AVX2 inline __m256i candidate_lanes_avx2(__m256i block, __m256i next) {
  const __m256i letter =
      _mm256_cmpeq_epi8(_mm256_or_si256(next, _mm256_set1_epi8(0x02)), _mm256_set1_epi8('F'));
  return _mm256_and_si256(_mm256_cmpeq_epi8(block, _mm256_set1_epi8('[')),
                          _mm256_or_si256(letter, next));
}

// `find_bracket_sse2` 32 bytes a compare.
FLOGSCAN_AVX2 std::size_t find_bracket_avx2(const unsigned char* data, std::size_t from,
                                            std::size_t size, std::uint64_t& high) {
  std::size_t at = from;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i bracket = _mm256_set1_epi8('[');
  // Each block is read again one byte further on, so 65 bytes must remain.
  while (size - at > 64) {
    __m256i lanes = zero;
    bool candidate = false;
    // A lane gains at most 2 a round, so 127 rounds cannot overflow it.
    for (int round = 0; round < 127 && size - at > 64; ++round, at += 64) {
      const auto* base = reinterpret_cast<const __m256i*>(data + at);
      const __m256i b0 = _mm256_loadu_si256(base);
      const __m256i b1 = _mm256_loadu_si256(base + 1);
      const __m256i brackets =
          _mm256_or_si256(_mm256_cmpeq_epi8(b0, bracket), _mm256_cmpeq_epi8(b1, bracket));
      if (_mm256_movemask_epi8(brackets) != 0) {
        const auto* next = reinterpret_cast<const __m256i*>(data + at + 1);
        const __m256i any = _mm256_or_si256(candidate_lanes_avx2(b0, _mm256_loadu_si256(next)),
                                            candidate_lanes_avx2(b1, _mm256_loadu_si256(next + 1)));
        if (_mm256_movemask_epi8(any) != 0) {
          candidate = true;
          break;
        }
      }
      lanes = _mm256_sub_epi8(
          lanes, _mm256_add_epi8(_mm256_cmpgt_epi8(zero, b0), _mm256_cmpgt_epi8(zero, b1)));
    }
    const __m256i sums = _mm256_sad_epu8(lanes, zero);
    high += static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 0)) +
            static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 1)) +
            static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 2)) +
            static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 3));
    if (candidate) {
      // As in `find_bracket_sse2`: the search stays within these 64 bytes.
      for (const std::size_t end = at + 64; at < end; at += 32) {
        const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + at + 1));
        const auto starts =
            static_cast<std::uint32_t>(_mm256_movemask_epi8(candidate_lanes_avx2(block, next)));
        const auto highs = static_cast<std::uint32_t>(_mm256_movemask_epi8(block));
        if (starts != 0) {
          const int first = std::countr_zero(starts);
          high += static_cast<unsigned>(
              std::popcount(highs & static_cast<std::uint32_t>((std::uint64_t{1} << first) - 1)));
          return at + static_cast<std::size_t>(first);
        }
        high += static_cast<unsigned>(std::popcount(highs));
      }
    }
  }
  return find_bracket_scalar(data, at, size, high);
}
#endif

// Number of bytes of 0x80 and above in [from, to), counted with the given vector unit.
std::uint64_t count_high_bytes(const unsigned char* data, std::size_t from, std::size_t to,
                               VectorWidth width) {
  switch (width) {
#ifdef FLOGSCAN_AVX2
    case VectorWidth::avx2:
      return count_high_avx2(data, from, to);
#endif
#ifdef FLOGSCAN_SSE2
    case VectorWidth::sse2:
      return count_high_sse2(data, from, to);
#endif
    default:
      return count_high_scalar(data, from, to);
  }
}

// Offset of the first byte at or after `from` that can start a marker (or `size`), adding the
// high bytes before it to `high`. One pass does both, so a position costs no second look at the
// bytes. Every '[' that starts a marker is returned; others may be, and the caller tests them.
std::size_t find_bracket(const unsigned char* data, std::size_t from, std::size_t size,
                         std::uint64_t& high, VectorWidth width) {
  switch (width) {
#ifdef FLOGSCAN_AVX2
    case VectorWidth::avx2:
      return find_bracket_avx2(data, from, size, high);
#endif
#ifdef FLOGSCAN_SSE2
    case VectorWidth::sse2:
      return find_bracket_sse2(data, from, size, high);
#endif
    default:
      return find_bracket_scalar(data, from, size, high);
  }
}

// The kind of marker whose text starts at `offset`, bytes of 0x80 and above skipped; at least
// eight characters of the scan text start there.
std::optional<MarkerKind> marker_at(std::span<const unsigned char> bytes, std::size_t offset) {
  const unsigned char* start = bytes.data() + offset;
  if (std::memcmp(start, flog_marker.data(), flog_marker.size()) == 0) return MarkerKind::flog;
  if (std::memcmp(start, dflog_marker.data(), dflog_marker.size()) == 0) return MarkerKind::dflog;
  bool skipped_bytes = false;
  for (std::size_t i = 1; i < longest_marker; ++i) skipped_bytes |= start[i] >= 0x80;
  if (!skipped_bytes) return std::nullopt;
  char characters[longest_marker];
  std::size_t kept = 0;
  for (std::size_t at = offset; kept < longest_marker && at < bytes.size(); ++at) {
    if (bytes[at] < 0x80) characters[kept++] = static_cast<char>(bytes[at]);
  }
  const std::string_view text(characters, kept);
  if (text.starts_with(flog_marker)) return MarkerKind::flog;
  if (text.starts_with(dflog_marker)) return MarkerKind::dflog;
  return std::nullopt;
}

// An entry end that lies beyond the chunk of its marker, found once every chunk is done.
constexpr std::uint64_t end_beyond_chunk = ~std::uint64_t{0};

// Finds a chunk records in its first block; each further block holds twice as many, up to the
// largest. Small chunks stay small, and a large one wastes at most part of one block.
constexpr std::size_t first_block_finds = 256;
constexpr std::size_t largest_block_finds = 16384;

// What one chunk of the bytes holds: its bytes of 0x80 and above, and the finds that start in
// it with their entries, their positions counted from the chunk's first byte.
struct ChunkScan {
  std::uint64_t high = 0;
  std::size_t flogs = 0;
  std::size_t dflogs = 0;
  std::size_t ends_beyond = 0;  // the last finds, whose NUL lies after the chunk
  ChunkFinds finds;
};

// Adds a find to the last block of `chunk`, opening a new block when it is full.
void record_find(ChunkScan& chunk, const FindRecord& record) {
  std::vector<std::vector<FindRecord>>& blocks = chunk.finds.blocks;
  if (blocks.empty() || blocks.back().size() == blocks.back().capacity()) {
    const std::size_t shift = std::min<std::size_t>(blocks.size(), 16);
    blocks.emplace_back().reserve(std::min(first_block_finds << shift, largest_block_finds));
  }
  blocks.back().push_back(record);
}

// Counts the high bytes of [from, to), collects every marker that starts there and looks for
// the NUL after each within the chunk. A marker may run on past `to`: its characters are read
// from all of `bytes`; an entry that does is marked `end_beyond_chunk`.
void scan_chunk(std::span<const unsigned char> bytes, std::size_t from, std::size_t to,
                VectorWidth width, ChunkScan& chunk) {
  const unsigned char* data = bytes.data();
  std::size_t at = from;
  std::uint64_t position = 0;  // position of the byte at `at`, counted from `from`
  // Markers inside one long entry share its NUL, so it is looked for only once. A marker's
  // own byte is no NUL, so a known NUL at or before it is an earlier entry's.
  std::size_t known_nul = from;
  for (;;) {
    std::uint64_t high = 0;
    const std::size_t found = find_bracket(data, at, to, high, width);
    chunk.high += high;
    position += (found - at) - high;
    // A marker needs eight bytes; past the last place for one only the count is left.
    if (found == to || found + longest_marker > bytes.size()) {
      chunk.high += count_high_bytes(data, found, to, width);
      return;
    }
    if (std::optional<MarkerKind> kind = marker_at(bytes, found)) {
      if (known_nul <= found) {
        const void* nul = std::memchr(data + found, 0, to - found);
        known_nul =
            nul ? static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - data) : to;
      }
      const bool beyond = known_nul == to;
      const bool dflog = *kind == MarkerKind::dflog;
      record_find(chunk, FindRecord{position * 2 + (dflog ? 1 : 0),
                                    Entry{found, beyond ? end_beyond_chunk : known_nul}});
      ++(dflog ? chunk.dflogs : chunk.flogs);
      chunk.ends_beyond += beyond ? 1 : 0;
    }
    at = found + 1;
    position += 1;
  }
}

// Below this many bytes a worker costs more than it saves.
constexpr std::size_t least_bytes_per_worker = std::size_t{4} << 20;
// Beyond this many workers the memory, not the cores, sets the pace.
constexpr std::size_t most_workers = 8;
// Workers take chunks of at most this many bytes in turn, so that one held up (its core
// shared, its pages slower to come) leaves its share to the others instead of holding up the
// scan's end; smaller ones gain nothing more.
constexpr std::size_t largest_chunk_bytes = std::size_t{8} << 20;

}  // namespace

std::vector<VectorWidth> vector_widths() {
  std::vector<VectorWidth> widths{VectorWidth::scalar};
#ifdef FLOGSCAN_SSE2
  widths.push_back(VectorWidth::sse2);
#endif
#ifdef FLOGSCAN_AVX2
  if (__builtin_cpu_supports("avx2")) widths.push_back(VectorWidth::avx2);
#endif
  return widths;
}

ScanPlan plan_scan(std::size_t size) {
  static const VectorWidth widest = vector_widths().back();
  const std::size_t threads = std::max<std::size_t>(1, std::thread::hardware_concurrency());
  const std::size_t workers =
      std::clamp<std::size_t>(size / least_bytes_per_worker, 1, std::min(threads, most_workers));
  // A chunk per worker or smaller, its edges on cache lines.
  const std::size_t chunk = std::min(((size / workers + 63) / 64) * 64, largest_chunk_bytes);
  return ScanPlan{workers, std::max<std::size_t>(chunk, 64), widest};
}

ScanFinds find_markers(std::span<const unsigned char> bytes, const ScanPlan& plan) {
  const std::size_t chunk_bytes = plan.chunk_bytes == 0 ? bytes.size() : plan.chunk_bytes;
  const std::size_t count = bytes.empty() ? 0 : (bytes.size() - 1) / chunk_bytes + 1;
  std::vector<ChunkScan> chunks(count);
  std::atomic<std::size_t> next_chunk{0};
  std::atomic<bool> out_of_memory{false};
  // Each worker takes the next chunk not yet taken, fetches its pages and scans it. Memory that
  // runs out in any of them is the run's, once all have stopped.
  // No worker starts before all have been started: the fetching of pages would hold up the
  // making of the others' stacks.
  std::mutex gate;
  std::condition_variable gate_opened;
  bool started = false;
  const auto work = [&] {
    {
      std::unique_lock<std::mutex> lock(gate);
      gate_opened.wait(lock, [&] { return started; });
    }
    try {
      for (std::size_t index; (index = next_chunk.fetch_add(1)) < count;) {
        const std::size_t from = index * chunk_bytes;
        const std::size_t to = std::min(bytes.size(), from + chunk_bytes);
        platform::fetch_pages(bytes.subspan(from, to - from));
        scan_chunk(bytes, from, to, plan.width, chunks[index]);
      }
    } catch (const std::bad_alloc&) {
      out_of_memory = true;
      next_chunk = count;
    }
  };
  {
    std::vector<std::jthread> helpers;
    for (std::size_t i = 1; i < std::min(plan.workers, count); ++i) {
      try {
        helpers.emplace_back(work);
      } catch (const std::system_error&) {
        break;  // the workers there are take the chunks this one would have taken
      }
    }
    {
      const std::lock_guard<std::mutex> lock(gate);
      started = true;
    }
    gate_opened.notify_all();
    work();
  }
  if (out_of_memory) throw std::bad_alloc();

  // The chunks' lengths, added up in order, turn their positions into scan-text positions.
  // Entries whose NUL lies beyond their chunk end at the first NUL after it; the search for
  // that goes on from where the last one ended, so the bytes are looked at no more than once.
  ScanFinds result;
  result.chunks.reserve(count);
  std::uint64_t start = 0;
  std::size_t nul_after = 0;  // the first NUL after the last chunk searched past (or the size)
  bool searched = false;
  for (std::size_t index = 0; index < count; ++index) {
    ChunkScan& chunk = chunks[index];
    const std::size_t from = index * chunk_bytes;
    const std::size_t to = std::min(bytes.size(), from + chunk_bytes);
    if (chunk.ends_beyond > 0) {
      if (!searched || nul_after < to) {
        const void* nul = std::memchr(bytes.data() + to, 0, bytes.size() - to);
        nul_after =
            nul ? static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - bytes.data())
                : bytes.size();
        searched = true;
      }
      std::size_t left = chunk.ends_beyond;
      for (auto block = chunk.finds.blocks.rbegin(); left > 0; ++block) {
        for (auto record = block->rbegin(); left > 0 && record != block->rend(); ++record, --left) {
          record->entry.end = nul_after;
        }
      }
    }
    chunk.finds.start = start;
    start += (to - from) - chunk.high;
    result.flogs += chunk.flogs;
    result.dflogs += chunk.dflogs;
    result.chunks.push_back(std::move(chunk.finds));
  }
  result.length = start;
  // Visited are the positions p with p + 7 < length; the last finds may lie beyond them.
  for (std::size_t index = count; index-- > 0;) {
    ChunkFinds& finds = result.chunks[index];
    while (!finds.blocks.empty()) {
      std::vector<FindRecord>& block = finds.blocks.back();
      while (!block.empty() &&
             finds.start + (block.back().position_and_kind >> 1) + longest_marker > result.length) {
        --((block.back().position_and_kind & 1) != 0 ? result.dflogs : result.flogs);
        block.pop_back();
      }
      if (!block.empty()) return result;
      finds.blocks.pop_back();
    }
  }
  return result;
}

namespace {

// Room for the longest progress line: the DFLog text, a 20-digit position, 100 percent.
using LineBuffer = std::array<char, 64>;

// The progress line of a find, written into `buffer`: a file full of markers prints one line
// per find, so the line costs no allocation.
std::string_view progress_text(const MarkerFind& find, std::uint64_t length, LineBuffer& buffer) {
  const std::string_view head = find.kind == MarkerKind::flog ? "Found FLog starting at byte: "
                                                              : "Found DFLog starting at byte: ";
  char* at = std::copy(head.begin(), head.end(), buffer.data());
  char* const end = buffer.data() + buffer.size();
  at = std::to_chars(at, end, find.position).ptr;
  *at++ = ' ';
  *at++ = '(';
  at = std::to_chars(at, end, read_percentage(find.position, length)).ptr;
  constexpr std::string_view tail = "% read)\n";
  at = std::copy(tail.begin(), tail.end(), at);
  return {buffer.data(), static_cast<std::size_t>(at - buffer.data())};
}

// The thread that gathers the report's entry texts while the progress lines are written, and
// whether it is done, told under a lock so that the wait for it ends at once.
struct EntryGathering {
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  std::jthread thread;  // last, so that it is joined (or let go) before the rest is gone
};

}  // namespace

std::span<const unsigned char> content_of(const ExtractionResult& result) {
  if (!result.content) return {};
  return result.content->bytes();
}

std::string entry_text(std::span<const unsigned char> content, Entry entry) {
  std::string text;
  each_text_run(content, entry, [&](std::string_view run) { text += run; });
  return text;
}

void gather_entry_text(std::span<const unsigned char> content, const std::vector<Entry>& flogs,
                       const std::vector<Entry>& dflogs, std::size_t cap, GatheredText& into) {
  // Room for the entries that fit whole, counted at their full ranges: the text never grows
  // beyond it, so no entry moves what was gathered before it.
  std::size_t room = 0;
  bool full = false;
  for (const std::vector<Entry>* list : {&flogs, &dflogs}) {
    for (std::size_t index = 0; !full && index < list->size(); ++index) {
      const std::uint64_t most = 1 + (*list)[index].end - (*list)[index].begin;
      full = most > cap - room;
      if (!full) room += static_cast<std::size_t>(most);
    }
  }
  try {
    into.text.reserve(room);
  } catch (const std::bad_alloc&) {
    return;  // the report fetches every entry from the content
  } catch (const std::length_error&) {
    return;
  }
  const auto gather = [&](const std::vector<Entry>& entries) {
    std::size_t taken = 0;
    for (const Entry& entry : entries) {
      if (1 + entry.end - entry.begin > room - into.text.size()) break;
      into.text += '\n';
      each_text_run(content, entry, [&](std::string_view run) { into.text += run; });
      ++taken;
    }
    return taken;
  };
  into.flogs = gather(flogs);
  into.flog_bytes = into.text.size();
  if (into.flogs == flogs.size()) into.dflogs = gather(dflogs);
}

bool names_the_target(const ExtractionResult& result, const platform::Path& path) {
  const platform::StampOrError entry = platform::entry_stamp(path);
  return entry.stamp && entry.stamp->volume == result.stamp.volume &&
         entry.stamp->index == result.stamp.index;
}

void unmap_content(ExtractionResult& result) {
  if (!result.content || result.content->mapping == nullptr) return;
  platform::FileBytes copy;
  copy.buffer.assign(result.content->data, result.content->data + result.content->size);
  copy.data = copy.buffer.data();
  copy.size = copy.buffer.size();
  result.content.reset();
  result.content.emplace(std::move(copy));
}

void confirm_unchanged(const ExtractionResult& result) {
  const platform::StampOrError now = platform::file_stamp(result.file);
  if (!now.stamp) {
    stop(target_read_location, "cannot tell whether the file changed while it was read", now.error);
  }
  if (*now.stamp != result.stamp) stop(target_read_location, "the file changed while it was read");
}

std::uint64_t read_percentage(std::uint64_t position, std::uint64_t length) {
  // Division first, then the multiplication, then rounding half away from zero.
  const double share = static_cast<double>(position) / static_cast<double>(length);
  return static_cast<std::uint64_t>(std::round(share * 100.0));
}

std::string progress_line(const MarkerFind& find, std::uint64_t length) {
  LineBuffer line;
  return std::string(progress_text(find, length, line));
}

namespace {

// Starts gathering up to `cap` bytes of the entries' texts of `result` into its `gathered`, on
// a thread of its own, which releases the content once every entry is in. Without a thread to
// spare nothing is gathered, and the report fetches every entry. A page lost there is reported
// by the thread that waits for it (`gathering_done`).
void start_gathering(EntryGathering& gathering, std::span<const unsigned char> bytes,
                     ExtractionResult& result, std::size_t cap) {
  try {
    gathering.thread = std::jthread([&gathering, bytes, &result, cap] {
      platform::defer_fault_reports();
      gather_entry_text(bytes, result.flogs, result.dflogs, cap, result.gathered);
      if (result.gathered.flogs == result.flogs.size() &&
          result.gathered.dflogs == result.dflogs.size()) {
        result.content.reset();
      }
      const std::lock_guard<std::mutex> hold(gathering.lock);
      gathering.done = true;
      gathering.finished.notify_one();
    });
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
}

// Waits for the gathering thread and joins it; false when a lost page holds it for good, in
// which case it is let go instead. A thread so held tells no one, hence the look every
// millisecond; it never holds the lock, which it takes only once its reading is over.
bool gathering_done(EntryGathering& gathering) {
  {
    std::unique_lock<std::mutex> hold(gathering.lock);
    while (!gathering.done) {
      if (platform::deferred_fault_met()) {
        hold.unlock();
        gathering.thread.detach();
        return false;
      }
      gathering.finished.wait_for(hold, std::chrono::milliseconds(1));
    }
  }
  gathering.thread.join();
  return true;
}

}  // namespace

ExtractionResult extract_markers(platform::Path target_path, std::optional<ScanPlan> plan) {
  const std::string shown_path = quoted_path_form(target_path, platform::path_conventions);
  platform::FileOrError opened = platform::open_for_reading(target_path);
  if (!opened.file) stop(target_open_location, "cannot open " + shown_path, opened.error);
  const std::string read_failure = "cannot read " + shown_path;
  const std::string lost_page = read_failure +
                                ": the mapped content became unreadable (the file was "
                                "truncated or its device failed)";
  // The version of the file that is read: any later change shows against it.
  const platform::StampOrError stamp = platform::file_stamp(*opened.file);
  if (!stamp.stamp) stop(target_read_location, read_failure, stamp.error);
  platform::BytesOrError read = platform::read_whole_file(
      *opened.file, stop_diagnostic(target_read_location, lost_page, std::nullopt), stop_status);
  if (!read.bytes) stop(target_read_location, read_failure, read.error);
  print_out("Parsing bytes...\n");

  ExtractionResult result;
  result.content.emplace(std::move(*read.bytes));
  result.file = std::move(*opened.file);
  result.stamp = *stamp.stamp;
  const std::span<const unsigned char> bytes = result.content->bytes();
  const ScanPlan used_plan = plan.value_or(plan_scan(bytes.size()));
  ScanFinds found = find_markers(bytes, used_plan);
  print_out("Processing bytes to find FastLogs...\n");
  result.flogs.reserve(found.flogs);
  result.dflogs.reserve(found.dflogs);
  take_finds(
      found,
      [&](const MarkerFind& find, Entry entry) {
        (find.kind == MarkerKind::flog ? result.flogs : result.dflogs).push_back(entry);
      },
      true);
  // The progress lines cost the time of their writes, one each; meanwhile another thread
  // gathers the report's first entry texts, whose bytes lie all over the file, and the report
  // fetches only what does not fit. At most an eighth of the file, so that memory keeps in
  // step with the file however much its entries overlap; and only for a file shared out among
  // workers, whose threads leave the room for one more. Once every entry is gathered the
  // content is released there too, so its unmapping costs the run no time of its own.
  const std::size_t cap = used_plan.workers > 1 ? std::min(gathered_text_cap, bytes.size() / 8) : 0;
  EntryGathering gathering;
  if (cap > 0 && (!result.flogs.empty() || !result.dflogs.empty())) {
    start_gathering(gathering, bytes, result, cap);
  }
  try {
    LineBuffer line;
    take_finds(found, [&](const MarkerFind& find, Entry) {
      print_out(progress_text(find, found.length, line));
    });
    print_out("Bytes processed: " + std::to_string(found.length) + "\n");
  } catch (...) {
    // Memory that ran out on the way: the run's memory stop, never a wait for a held thread.
    if (gathering.thread.joinable()) (void)gathering_done(gathering);
    throw;
  }
  if (gathering.thread.joinable() && !gathering_done(gathering)) {
    stop(target_read_location, lost_page);
  }
  return result;
}

}  // namespace flogscan
