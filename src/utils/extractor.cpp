#include "utils/extractor.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>

#include "utils/console.hpp"
#include "utils/paths.hpp"
#include "utils/stop.hpp"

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

constexpr std::string_view open_location = "src/utils/extractor line 29, column 45";
constexpr std::string_view read_location = "src/utils/extractor line 33, column 37";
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

// Number of bytes of 0x80 and above in [from, to), counted with the widest vector unit.
std::uint64_t count_high_bytes(const unsigned char* data, std::size_t from, std::size_t to) {
  static const VectorWidth widest = vector_widths().back();
  return count_high_bytes(data, from, to, widest);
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

// What one chunk of the bytes holds: its bytes of 0x80 and above, and the finds that start in
// it, their positions counted from the chunk's first byte.
struct ChunkScan {
  std::uint64_t high = 0;
  std::vector<MarkerFind> finds;
};

// Counts the high bytes of [from, to) and collects every marker that starts there. A marker
// may run on past `to`: its characters are read from all of `bytes`.
void scan_chunk(std::span<const unsigned char> bytes, std::size_t from, std::size_t to,
                VectorWidth width, ChunkScan& chunk) {
  const unsigned char* data = bytes.data();
  std::size_t at = from;
  std::uint64_t position = 0;  // position of the byte at `at`, counted from `from`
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
      chunk.finds.push_back(MarkerFind{*kind, position, found});
    }
    at = found + 1;
    position += 1;
  }
}

// Below this many bytes a worker costs more than it saves.
constexpr std::size_t least_bytes_per_worker = std::size_t{4} << 20;
// Beyond this many workers the memory, not the cores, sets the pace.
constexpr std::size_t most_workers = 8;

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
  // One chunk per worker, its edges on cache lines.
  const std::size_t chunk = ((size / workers + 63) / 64) * 64;
  return ScanPlan{workers, std::max<std::size_t>(chunk, 64), widest};
}

ScanFinds find_markers(std::span<const unsigned char> bytes, const ScanPlan& plan) {
  const std::size_t chunk_bytes = plan.chunk_bytes == 0 ? bytes.size() : plan.chunk_bytes;
  const std::size_t count = bytes.empty() ? 0 : (bytes.size() - 1) / chunk_bytes + 1;
  std::vector<ChunkScan> chunks(count);
  std::atomic<std::size_t> next_chunk{0};
  // Each worker takes the next chunk not yet taken, fetches its pages and scans it.
  const auto work = [&] {
    for (std::size_t index; (index = next_chunk.fetch_add(1)) < count;) {
      const std::size_t from = index * chunk_bytes;
      const std::size_t to = std::min(bytes.size(), from + chunk_bytes);
      platform::fetch_pages(bytes.subspan(from, to - from));
      scan_chunk(bytes, from, to, plan.width, chunks[index]);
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
    work();
  }
  // The chunks' lengths, added up in order, turn their positions into scan-text positions.
  ScanFinds result;
  result.chunks.resize(count);
  std::uint64_t start = 0;
  for (std::size_t index = 0; index < count; ++index) {
    for (MarkerFind& find : chunks[index].finds) find.position += start;
    result.chunks[index] = std::move(chunks[index].finds);
    const std::size_t from = index * chunk_bytes;
    start += std::min(bytes.size() - from, chunk_bytes) - chunks[index].high;
  }
  result.length = start;
  // Visited are the positions p with p + 7 < length; the last finds may lie beyond them.
  for (std::size_t index = count; index-- > 0;) {
    std::vector<MarkerFind>& finds = result.chunks[index];
    while (!finds.empty() && finds.back().position + longest_marker > result.length) {
      finds.pop_back();
    }
    if (!finds.empty()) break;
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

// Reports a find on the console and captures its entry into its list.
void take_find(MarkerScan& scan, const MarkerFind& find, ExtractionResult& result) {
  LineBuffer line;
  print_out(progress_text(find, scan.length, line));
  std::vector<std::string>& list = find.kind == MarkerKind::flog ? result.flogs : result.dflogs;
  list.push_back(capture_entry(scan, find));
}

}  // namespace

std::string_view marker_text(MarkerKind kind) {
  return kind == MarkerKind::flog ? flog_marker : dflog_marker;
}

std::string capture_entry(MarkerScan& scan, const MarkerFind& find) {
  const unsigned char* data = scan.bytes.data();
  const std::size_t size = scan.bytes.size();
  // Markers inside one long entry share its terminator, so it is searched for only once.
  if (!scan.known_nul_valid || scan.known_nul < find.offset) {
    const void* nul = std::memchr(data + find.offset, 0, size - find.offset);
    scan.known_nul =
        nul ? static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - data) : size;
    scan.known_nul_valid = true;
  }
  const std::size_t end = scan.known_nul;
  if (count_high_bytes(data, find.offset, end) == 0) {
    return std::string(reinterpret_cast<const char*>(data + find.offset), end - find.offset);
  }
  std::string entry;
  entry.reserve(end - find.offset);
  for (std::size_t at = find.offset; at < end; ++at) {
    if (data[at] < 0x80) entry += static_cast<char>(data[at]);
  }
  return entry;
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

ExtractionResult extract_markers(platform::Path target_path, std::optional<ScanPlan> plan) {
  const std::string shown_path = quoted_path_form(target_path, platform::path_conventions);
  platform::FileOrError opened = platform::open_for_reading(target_path);
  if (!opened.file) stop(open_location, "cannot open " + shown_path, opened.error);
  const std::string read_failure = "cannot read " + shown_path;
  platform::BytesOrError read = platform::read_whole_file(
      *opened.file,
      stop_diagnostic(read_location,
                      read_failure + ": the mapped content became unreadable (the file was "
                                     "truncated or its device failed)",
                      std::nullopt));
  if (!read.bytes) stop(read_location, read_failure, read.error);
  print_out("Parsing bytes...\n");

  MarkerScan scan;
  scan.bytes = read.bytes->bytes();
  ScanFinds found = find_markers(scan.bytes, plan.value_or(plan_scan(scan.bytes.size())));
  scan.length = found.length;
  print_out("Processing bytes to find FastLogs...\n");
  ExtractionResult result;
  for (std::vector<MarkerFind>& finds : found.chunks) {
    for (std::size_t i = 0; i < finds.size(); ++i) {
#ifdef FLOGSCAN_SSE2
      // The pass that found these entries has long moved on: asking for the bytes of one a
      // few finds ahead hides most of the trips to memory.
      if (i + 8 < finds.size()) {
        _mm_prefetch(reinterpret_cast<const char*>(scan.bytes.data() + finds[i + 8].offset),
                     _MM_HINT_T0);
      }
#endif
      take_find(scan, finds[i], result);
    }
    // The entries grow as the finds are taken: a chunk's finds go once they are.
    std::vector<MarkerFind>().swap(finds);
  }
  print_out("Bytes processed: " + std::to_string(scan.length) + "\n");
  return result;
}

}  // namespace flogscan
