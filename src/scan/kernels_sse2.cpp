// The scan's kernel 16 bytes a compare (SSE2, which every x86-64 processor has). Elsewhere it is
// the scalar one.
#include "scan/kernels.hpp"

#if FLOGSCAN_BUILDS_SSE2
#include <emmintrin.h>

#define FLOGSCAN_VECTOR_TARGET
#include "scan/kernels_vector.hpp"

namespace flogscan {

namespace {

// The vector operations of kernels_vector.hpp over SSE2's 16 byte lanes.
struct Sse2 {
  using Vector = __m128i;
  static constexpr std::size_t bytes = 16;
  static Vector load(const unsigned char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  }
  static Vector splat(unsigned char byte) { return _mm_set1_epi8(static_cast<char>(byte)); }
  static Vector equal(Vector a, Vector b) { return _mm_cmpeq_epi8(a, b); }
  static Vector either(Vector a, Vector b) { return _mm_or_si128(a, b); }
  static Vector both(Vector a, Vector b) { return _mm_and_si128(a, b); }
  static Vector add(Vector a, Vector b) { return _mm_add_epi8(a, b); }
  static Vector subtract(Vector a, Vector b) { return _mm_sub_epi8(a, b); }
  static Vector high(Vector a) { return _mm_cmplt_epi8(a, _mm_setzero_si128()); }
  static std::uint32_t top_bits(Vector a) {
    return static_cast<std::uint32_t>(_mm_movemask_epi8(a));
  }
  static std::uint64_t sum(Vector a) {
    const __m128i sums = _mm_sad_epu8(a, _mm_setzero_si128());
    return static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
           static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
};

}  // namespace

std::size_t next_candidate_sse2(const unsigned char* data, std::size_t from, std::size_t to,
                                std::uint64_t& high) {
  return next_candidate_vector<Sse2>(data, from, to, high);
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
