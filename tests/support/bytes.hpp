// Byte buffers for the tests: a file's content as a text of bytes (NULs and bytes of 0x80 and
// above among them), a literal that keeps every byte of its text, the view the scan takes of
// it, and the widening of a seed, which puts it where block and buffer edges fall.
#pragma once

#include <cstddef>
#include <span>
#include <string>

namespace support {

using Bytes = std::string;

// The bytes of the literal, NULs included: "[FLog::a\0"_b is nine bytes.
inline Bytes operator""_b(const char* text, std::size_t size) {
  return Bytes(text, size);
}

// The bytes as the scan reads them.
inline std::span<const unsigned char> view(const Bytes& bytes) {
  return {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
}

// `seed` behind copies of `filler` that make at least `before` bytes, and before `after` copies
// of it.
Bytes padded(const Bytes& seed, const Bytes& filler, std::size_t before, std::size_t after);

// `seed` with a byte 0xA0 after each of its bytes, so that the bytes of its scan text lie apart.
Bytes spread(const Bytes& seed);

}  // namespace support
