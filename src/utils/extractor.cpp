#include "utils/extractor.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "utils/console.hpp"
#include "utils/paths.hpp"
#include "utils/stop.hpp"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define FLOGSCAN_SSE2 1
#endif

namespace flogscan {

namespace {

constexpr std::string_view open_location = "src/utils/extractor line 29, column 45";
constexpr std::string_view read_location = "src/utils/extractor line 33, column 37";
constexpr std::string_view flog_marker = "[FLog::";
constexpr std::string_view dflog_marker = "[DFLog::";
constexpr std::size_t longest_marker = 8;

// Number of bytes of 0x80 and above in [from, to).
std::uint64_t count_high_bytes(const unsigned char* data, std::size_t from, std::size_t to) {
  std::uint64_t high = 0;
  std::size_t at = from;
#ifdef FLOGSCAN_SSE2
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
#endif
  for (; at < to; ++at) high += data[at] >> 7;
  return high;
}

#ifdef FLOGSCAN_SSE2
// Lanes of `block` that can start a marker, given the bytes one further on, in their top bits:
// a '[' whose next byte is 'F' or 'D', or 0x80 or above (skipped, so the next character lies
// further on). Only the top bits are meaningful; callers read them with movemask.
inline __m128i candidate_lanes(__m128i block, __m128i next) {
  // 'D' (0x44) and 'F' (0x46) differ in one bit only; a high byte has its top bit already.
  const __m128i letter =
      _mm_cmpeq_epi8(_mm_or_si128(next, _mm_set1_epi8(0x02)), _mm_set1_epi8('F'));
  return _mm_and_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('[')), _mm_or_si128(letter, next));
}
#endif

// Offset of the first byte at or after `from` that can start a marker (or `size`), adding the
// high bytes before it to `high`. One pass does both, so a position costs no second look at the
// bytes. Every '[' that starts a marker is returned; others may be, and the caller tests them.
std::size_t find_bracket(const unsigned char* data, std::size_t from, std::size_t size,
                         std::uint64_t& high) {
  std::size_t at = from;
#ifdef FLOGSCAN_SSE2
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
#endif
  for (; at < size; ++at) {
    if (data[at] == '[') return at;
    high += data[at] >> 7;
  }
  return size;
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

// Finds collected while the scan text is counted: enough for most files (1.5 MiB), so that
// their bytes come from memory once; the search goes on from where the collection stopped.
constexpr std::size_t most_collected = std::size_t{1} << 16;

// Counts the scan text of `scan.bytes` into `scan.length` and, in the same pass, appends up to
// `most` finds to `finds`. The scan is left standing at the first find not collected (or at
// the end), so that `next_marker` goes on with exactly the finds that are still to come.
void count_and_collect(MarkerScan& scan, std::vector<MarkerFind>& finds, std::size_t most) {
  const unsigned char* data = scan.bytes.data();
  const std::size_t size = scan.bytes.size();
  std::size_t at = 0;
  std::uint64_t position = 0;  // scan-text position of the byte at `at`
  for (;;) {
    std::uint64_t high = 0;
    const std::size_t found = find_bracket(data, at, size, high);
    position += (found - at) - high;
    // A marker needs eight bytes; past the last place for one only the length is left.
    const bool fits = found + longest_marker <= size;
    const std::optional<MarkerKind> kind = fits ? marker_at(scan.bytes, found) : std::nullopt;
    if (!fits || (kind && finds.size() == most)) {
      scan.cursor = fits ? found : size;
      scan.cursor_position = position;
      scan.length = position + (size - found) - count_high_bytes(data, found, size);
      break;
    }
    if (kind) finds.push_back(MarkerFind{*kind, position, found});
    at = found + 1;
    position += 1;
  }
  // Visited are the positions p with p + 7 < length; the last finds may lie beyond them.
  while (!finds.empty() && finds.back().position + longest_marker > scan.length) {
    finds.pop_back();
    scan.cursor = size;
  }
}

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
  std::vector<Entry>& list = find.kind == MarkerKind::flog ? result.flogs : result.dflogs;
  list.push_back(capture_entry(scan, find));
}

}  // namespace

MarkerScan start_scan(std::span<const unsigned char> bytes) {
  MarkerScan scan;
  scan.bytes = bytes;
  std::vector<MarkerFind> none;
  count_and_collect(scan, none, 0);
  return scan;
}

std::optional<MarkerFind> next_marker(MarkerScan& scan) {
  const std::size_t size = scan.bytes.size();
  while (scan.cursor < size) {
    std::uint64_t high = 0;
    const std::size_t found = find_bracket(scan.bytes.data(), scan.cursor, size, high);
    const std::uint64_t position = scan.cursor_position + (found - scan.cursor) - high;
    // Visited are the positions p with p + 7 < length, where the longer marker still fits.
    // The byte test guards the bytes themselves, should they change under a live mapping.
    if (found + longest_marker > size || position + longest_marker > scan.length) {
      scan.cursor = size;
      break;
    }
    scan.cursor = found + 1;
    scan.cursor_position = position + 1;
    if (std::optional<MarkerKind> kind = marker_at(scan.bytes, found)) {
      return MarkerFind{*kind, position, found};
    }
  }
  return std::nullopt;
}

Entry capture_entry(MarkerScan& scan, const MarkerFind& find) {
  const unsigned char* data = scan.bytes.data();
  const std::size_t size = scan.bytes.size();
  // Markers inside one long entry share its terminator, so it is searched for only once.
  if (!scan.known_nul_valid || scan.known_nul < find.offset) {
    const void* nul = std::memchr(data + find.offset, 0, size - find.offset);
    scan.known_nul =
        nul ? static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - data) : size;
    scan.known_nul_valid = true;
  }
  return Entry{find.offset, scan.known_nul};
}

std::span<const unsigned char> content_of(const ExtractionResult& result) {
  if (!result.content) return {};
  return result.content->bytes();
}

std::string entry_text(std::span<const unsigned char> content, Entry entry) {
  std::string text;
  for (std::size_t at = static_cast<std::size_t>(entry.begin); at < entry.end; ++at) {
    if (content[at] < 0x80) text += static_cast<char>(content[at]);
  }
  return text;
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
    stop(read_location, "cannot tell whether the file changed while it was read", now.error);
  }
  if (*now.stamp != result.stamp) stop(read_location, "the file changed while it was read");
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

ExtractionResult extract_markers(platform::Path target_path) {
  const std::string shown_path = quoted_path_form(target_path, platform::path_conventions);
  platform::FileOrError opened = platform::open_for_reading(target_path);
  if (!opened.file) stop(open_location, "cannot open " + shown_path, opened.error);
  const std::string read_failure = "cannot read " + shown_path;
  // The version of the file that is read: any later change shows against it.
  const platform::StampOrError stamp = platform::file_stamp(*opened.file);
  if (!stamp.stamp) stop(read_location, read_failure, stamp.error);
  platform::BytesOrError read = platform::read_whole_file(
      *opened.file,
      stop_diagnostic(read_location,
                      read_failure + ": the mapped content became unreadable (the file was "
                                     "truncated or its device failed)",
                      std::nullopt),
      stop_status);
  if (!read.bytes) stop(read_location, read_failure, read.error);
  print_out("Parsing bytes...\n");

  ExtractionResult result;
  result.content.emplace(std::move(*read.bytes));
  result.file = std::move(*opened.file);
  result.stamp = *stamp.stamp;
  MarkerScan scan;
  scan.bytes = result.content->bytes();
  std::vector<MarkerFind> collected;
  count_and_collect(scan, collected, most_collected);
  print_out("Processing bytes to find FastLogs...\n");
  for (std::size_t i = 0; i < collected.size(); ++i) {
#ifdef FLOGSCAN_SSE2
    // The pass that found these entries has long moved on: asking for the bytes of one a few
    // finds ahead hides most of the trips to memory.
    if (i + 8 < collected.size()) {
      _mm_prefetch(reinterpret_cast<const char*>(scan.bytes.data() + collected[i + 8].offset),
                   _MM_HINT_T0);
    }
#endif
    take_find(scan, collected[i], result);
  }
  while (std::optional<MarkerFind> find = next_marker(scan)) take_find(scan, *find, result);
  print_out("Bytes processed: " + std::to_string(scan.length) + "\n");
  return result;
}

}  // namespace flogscan
