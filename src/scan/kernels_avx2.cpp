// The scan's kernel 32 bytes a compare (AVX2). It is compiled beside the baseline, each function
// for AVX2 alone, and chosen at run time, so the program still runs on every x86-64 processor.
// Where the compiler cannot build it, it is the SSE2 one.
#include "scan/kernels.hpp"

#if FLOGSCAN_BUILDS_AVX2
#include <immintrin.h>

#define FLOGSCAN_VECTOR_TARGET __attribute__((target("avx2")))
#include "scan/kernels_vector.hpp"

namespace flogscan {

namespace {

// The vector operations of kernels_vector.hpp over AVX2's 32 byte lanes.
struct Avx2 {
  using Vector = __m256i;
  static constexpr std::size_t bytes = 32;
  FLOGSCAN_VECTOR_TARGET static Vector load(const unsigned char* at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  }
  FLOGSCAN_VECTOR_TARGET static Vector splat(unsigned char byte) {
    return _mm256_set1_epi8(static_cast<char>(byte));
  }
  FLOGSCAN_VECTOR_TARGET static Vector equal(Vector a, Vector b) { return _mm256_cmpeq_epi8(a, b); }
  FLOGSCAN_VECTOR_TARGET static Vector either(Vector a, Vector b) { return _mm256_or_si256(a, b); }
  FLOGSCAN_VECTOR_TARGET static Vector both(Vector a, Vector b) { return _mm256_and_si256(a, b); }
  FLOGSCAN_VECTOR_TARGET static Vector add(Vector a, Vector b) { return _mm256_add_epi8(a, b); }
  FLOGSCAN_VECTOR_TARGET static Vector subtract(Vector a, Vector b) {
    return _mm256_sub_epi8(a, b);
  }
  FLOGSCAN_VECTOR_TARGET static Vector high(Vector a) {
    return _mm256_cmpgt_epi8(_mm256_setzero_si256(), a);
  }
  FLOGSCAN_VECTOR_TARGET static std::uint32_t top_bits(Vector a) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(a));
  }
  FLOGSCAN_VECTOR_TARGET static std::uint64_t sum(Vector a) {
    const __m256i sums = _mm256_sad_epu8(a, _mm256_setzero_si256());
    return static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 0)) +
           static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 1)) +
           static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 2)) +
           static_cast<std::uint64_t>(_mm256_extract_epi64(sums, 3));
  }
};

}  // namespace

FLOGSCAN_VECTOR_TARGET std::size_t next_candidate_avx2(const unsigned char* data, std::size_t from,
                                                       std::size_t to, std::uint64_t& high) {
  return next_candidate_vector<Avx2>(data, from, to, high);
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
