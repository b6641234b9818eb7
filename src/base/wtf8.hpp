// WTF-8: UTF-8 that also encodes lone surrogates, the form in which 16-bit path units that
// need not be valid Unicode travel as bytes. One decoder for the whole program.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace flogscan {

enum class UnitKind { scalar, surrogate, invalid_byte };

// One decoded piece of a text: a Unicode scalar, a lone surrogate (WTF-8 only) or a byte
// that starts no valid sequence.
struct DecodedUnit {
  UnitKind kind;
  char32_t value;
  std::size_t length;
};

// Decodes the piece that starts at `at`; a byte that starts no valid sequence is a piece of
// its own, so decoding resumes right after it. The three-byte forms of surrogates decode as
// surrogates only when `surrogates_allowed`; otherwise, as in UTF-8, they are invalid bytes.
DecodedUnit decode_at(std::string_view text, std::size_t at, bool surrogates_allowed);

// UTF-16 units as WTF-8: a surrogate pair gives its scalar's four bytes, a lone surrogate its
// own three-byte form, so the conversion back gives the same units.
std::string wtf8_from_utf16(std::u16string_view units);

// WTF-8 (and so UTF-8) as UTF-16 units; a three-byte surrogate form gives its lone unit, and
// every byte that starts no well-formed sequence gives U+FFFD.
std::u16string utf16_from_wtf8(std::string_view text);

}  // namespace flogscan
