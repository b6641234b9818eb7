// The scan's kernel 16 bytes a compare (SSE2, which every x86-64 processor has). Elsewhere it
// is the scalar one.
#include "scan/kernels.hpp"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>

#include <bit>

namespace flogscan {

// Lanes of `block` that can start a marker, given the bytes one further on, in their top bits:
// a '[' whose next byte is 'F' or 'D', or 0x80 or above (skipped, so the next character lies
// further on). Only the top bits are meaningful; callers read them with movemask.
static inline __m128i candidate_lanes(__m128i block, __m128i next) {
  // The families' second characters, their free bits set; a high byte has its top bit already.
  const __m128i letter =
      _mm_cmpeq_epi8(_mm_or_si128(next, _mm_set1_epi8(static_cast<char>(candidate_free_bits))),
                     _mm_set1_epi8(static_cast<char>(candidate_second)));
  return _mm_and_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('[')), _mm_or_si128(letter, next));
}

// Bytes that can start a marker, 64 a round: most rounds hold no '[' and cost four compares.
std::size_t next_candidate_sse2(const unsigned char* data, std::size_t from, std::size_t to,
                                std::uint64_t& high) {
  std::size_t at = from;
  const __m128i zero = _mm_setzero_si128();
  // Each block is read again one byte further on, so 65 bytes must remain.
  while (to - at > 64) {
    __m128i lanes = zero;
    int round = 0;
    bool candidate = false;
    // A lane gains at most 4 a round, so 63 rounds cannot overflow it.
    for (; round < 63 && to - at > 64; ++round, at += 64) {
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
        const auto starts = static_cast<unsigned>(_mm_movemask_epi8(candidate_lanes(block, next)));
        const auto highs = static_cast<unsigned>(_mm_movemask_epi8(block));
        if (starts != 0) {
          const int first = std::countr_zero(starts);
          high += static_cast<unsigned>(std::popcount(highs & ((1u << first) - 1)));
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

std::size_t next_candidate_sse2(const unsigned char* data, std::size_t from, std::size_t to,
                                std::uint64_t& high) {
  return next_candidate_scalar(data, from, to, high);
}

}  // namespace flogscan

#endif
