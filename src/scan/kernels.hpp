// The byte kernels of the scan: finding the next candidate (a byte at which a marker may
// start) while counting the bytes of 0x80 and above before it (those the scan text leaves out),
// once per vector unit, each in a file of its own; and copying the bytes below 0x80 of a range.
// They work on offsets, indexes of the file's bytes; positions in the scan text are the
// caller's. The widths differ in which candidates they return (the scalar search returns every
// '[', a vector one only those that a family's second character or a high byte follows), never
// in the markers a scan finds with them; a run uses the widest the processor has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/extraction.hpp"

namespace flogscan {

// The vector kernels tell a candidate by a compare a lane for each of two bytes: the byte is
// '[', and the one after it (0x80 and above aside, which the scan text skips), with the bits
// `candidate_free_bits` set, is `candidate_second`. Both are made from the table of families,
// so that each family's marker passes the test, and a family that it could not tell (one whose
// marker starts otherwise) does not compile. For "[FLog::" and "[DFLog::" one bit is free, and
// the test lets through 'D' and 'F' alone; each bit more doubles the letters let through, and
// the work of the scalar test behind it.
inline constexpr unsigned char candidate_free_bits = [] {
  unsigned char free_bits = 0;
  for (const MarkerFamily& family : marker_families) {
    free_bits |= static_cast<unsigned char>(family.marker[1] ^ marker_families[0].marker[1]);
  }
  return free_bits;
}();
inline constexpr unsigned char candidate_second =
    static_cast<unsigned char>(marker_families[0].marker[1]) | candidate_free_bits;

constexpr bool kernels_tell_every_family() {
  for (const MarkerFamily& family : marker_families) {
    const auto second = static_cast<unsigned char>(family.marker[1]);
    if (family.marker.size() < 2 || family.marker[0] != '[' || second >= 0x80 ||
        (second | candidate_free_bits) != candidate_second) {
      return false;
    }
  }
  return true;
}
static_assert(kernels_tell_every_family(),
              "the vector kernels look for '[' and one more character below 0x80");

enum class VectorWidth { scalar, sse2, avx2 };

// Which vector kernels this compiler builds, decided here alone: SSE2 wherever the target has
// it (every x86-64 processor does), AVX2 where GCC's or clang's function attributes can compile
// it beside the baseline for a run-time choice. A width that is not built is the next narrower
// one under its name, and `vector_widths` never offers it.
#if defined(__SSE2__) || defined(_M_X64)
#define FLOGSCAN_BUILDS_SSE2 1
#else
#define FLOGSCAN_BUILDS_SSE2 0
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define FLOGSCAN_BUILDS_AVX2 1
#else
#define FLOGSCAN_BUILDS_AVX2 0
#endif

// The units this processor runs, narrowest first; a run uses the last.
std::vector<VectorWidth> vector_widths();

// Number of bytes of 0x80 and above in [from, to), one byte at a time: the scan counts only
// the few bytes after its last candidate with it, the rest as it looks for candidates.
std::uint64_t count_high(const unsigned char* data, std::size_t from, std::size_t to);

// Offset of the first candidate in [from, to) (or `to`), adding the bytes of 0x80 and above
// before it to `high`; reads nothing at or past `to`. A candidate is a '[': every '[' that
// starts a marker is one, others may be, and the caller tests them.
std::size_t next_candidate_scalar(const unsigned char* data, std::size_t from, std::size_t to,
                                  std::uint64_t& high);
std::size_t next_candidate_sse2(const unsigned char* data, std::size_t from, std::size_t to,
                                std::uint64_t& high);
std::size_t next_candidate_avx2(const unsigned char* data, std::size_t from, std::size_t to,
                                std::uint64_t& high);

// Copies the bytes below 0x80 of [from, to) to `out`, in order, and returns the end of what
// it wrote: the text of that range of the file.
char* copy_text(const unsigned char* from, const unsigned char* to, char* out);

}  // namespace flogscan
