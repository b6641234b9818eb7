// The scan's kernels one byte at a time: the reference for the others, and what a processor
// without vector units runs.
#include <cstring>

#include "scan/kernels.hpp"

namespace flogscan {

std::uint64_t count_high(const unsigned char* data, std::size_t from, std::size_t to) {
  std::uint64_t high = 0;
  for (std::size_t at = from; at < to; ++at) high += data[at] >> 7;
  return high;
}

// The first '[' at or after `from`, one byte at a time.
std::size_t next_candidate_scalar(const unsigned char* data, std::size_t from, std::size_t to,
                                  std::uint64_t& high) {
  std::size_t at = from;
  for (; at < to; ++at) {
    if (data[at] == '[') return at;
    high += data[at] >> 7;
  }
  return to;
}

char* copy_text(const unsigned char* from, const unsigned char* to, char* out) {
  // Eight bytes at a time while none of them is 0x80 or above, as an entry's bytes mostly are.
  while (to - from >= 8) {
    std::uint64_t word;
    std::memcpy(&word, from, 8);
    if ((word & 0x8080808080808080u) != 0) break;
    std::memcpy(out, from, 8);
    from += 8;
    out += 8;
  }
  for (; from < to; ++from) {
    if (*from < 0x80) *out++ = static_cast<char>(*from);
  }
  return out;
}

}  // namespace flogscan
