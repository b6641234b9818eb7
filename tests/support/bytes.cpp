/*
 * Widens a seed by plain appending, leaving the seed itself as it was.
 */
#include "bytes.hpp"

namespace support {

// With `before` 5 and a three-byte filler, six bytes precede the seed; `filler` may be empty only
// when `before` is 0.
Bytes padded(const Bytes& seed, const Bytes& filler, std::size_t before, std::size_t after) {
  Bytes bytes;
  while (bytes.size() < before) bytes += filler;
  bytes += seed;
  for (std::size_t i = 0; i < after; ++i) bytes += filler;
  return bytes;
}

Bytes spread(const Bytes& seed) {
  Bytes bytes;
  for (const char c : seed) {
    bytes += c;
    bytes += '\xa0';
  }
  return bytes;
}

}  // namespace support
