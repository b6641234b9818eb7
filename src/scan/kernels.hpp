// The byte kernels of the scan, one set per vector unit, each in a file of its own: counting
// the bytes of 0x80 and above (those the scan text leaves out), finding the next byte that can
// start a marker, and copying the bytes below 0x80 of a range. Every width gives the same
// answers; a run uses the widest the processor has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace flogscan {

enum class VectorWidth { scalar, sse2, avx2 };

// The units this processor runs, narrowest first; a run uses the last.
std::vector<VectorWidth> vector_widths();

// Number of bytes of 0x80 and above in [from, to).
std::uint64_t count_high_scalar(const unsigned char* data, std::size_t from, std::size_t to);
std::uint64_t count_high_sse2(const unsigned char* data, std::size_t from, std::size_t to);
std::uint64_t count_high_avx2(const unsigned char* data, std::size_t from, std::size_t to);

// Offset of the first byte in [from, to) that can start a marker (or `to`), adding the bytes
// of 0x80 and above before it to `high`; reads nothing at or past `to`. Every '[' that starts
// a marker is returned; others may be, and the caller tests them.
std::size_t find_bracket_scalar(const unsigned char* data, std::size_t from, std::size_t to,
                                std::uint64_t& high);
std::size_t find_bracket_sse2(const unsigned char* data, std::size_t from, std::size_t to,
                              std::uint64_t& high);
std::size_t find_bracket_avx2(const unsigned char* data, std::size_t from, std::size_t to,
                              std::uint64_t& high);

// Copies the bytes below 0x80 of [from, to) to `out`, in order, and returns the end of what
// it wrote: the text of that range of the file.
char* copy_text(const unsigned char* from, const unsigned char* to, char* out);

}  // namespace flogscan
