// The scan's kernel 32 bytes a compare (AVX2). It is compiled beside the baseline, each function
// for AVX2 alone, and chosen at run time, so the program still runs on every x86-64 processor.
// Where the compiler cannot build it, it is the SSE2 one.
#include "scan/kernels.hpp"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>

#include <bit>

#define FLOGSCAN_AVX2 __attribute__((target("avx2")))

namespace flogscan {

// Lanes of `block` that can start a marker, given the bytes one further on, in their top bits:
// a '[' whose next byte is 'F' or 'D', or 0x80 or above (skipped, so the next character lies
// further on).
static FLOGSCAN_AVX2 inline __m256i candidate_lanes_avx2(__m256i block, __m256i next) {
  const __m256i letter = _mm256_cmpeq_epi8(
      _mm256_or_si256(next, _mm256_set1_epi8(static_cast<char>(candidate_free_bits))),
      _mm256_set1_epi8(static_cast<char>(candidate_second)));
  return _mm256_and_si256(_mm256_cmpeq_epi8(block, _mm256_set1_epi8('[')),
                          _mm256_or_si256(letter, next));
}

// Bytes that can start a marker, 64 a round in two compares.
FLOGSCAN_AVX2 std::size_t next_candidate_avx2(const unsigned char* data, std::size_t from,
                                              std::size_t to, std::uint64_t& high) {
  std::size_t at = from;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i bracket = _mm256_set1_epi8('[');
  // Each block is read again one byte further on, so 65 bytes must remain.
  while (to - at > 64) {
    __m256i lanes = zero;
    bool candidate = false;
    // A lane gains at most 2 a round, so 127 rounds cannot overflow it.
    for (int round = 0; round < 127 && to - at > 64; ++round, at += 64) {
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
      // As in `next_candidate_sse2`: the search stays within these 64 bytes.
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
  return next_candidate_scalar(data, at, to, high);
}
}  // namespace flogscan

#else

namespace flogscan {

std::size_t next_candidate_avx2(const unsigned char* data, std::size_t from, std::size_t to,
                                std::uint64_t& high) {
  return next_candidate_sse2(data, from, to, high);
}

}  // namespace flogscan

#endif
