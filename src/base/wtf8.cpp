/*
 * Converts between UTF-16 units and WTF-8 bytes, and decodes such bytes one piece at a time. The
 * way to UTF-16 runs through `decode_at`, whose pieces are at least one byte long, so a loop that
 * advances by `length` ends on any input. The way back joins surrogate pairs before it encodes, so
 * a pair never comes out as two three-byte forms. The functions share no state.
 */
#include "base/wtf8.hpp"

namespace flogscan {

namespace {

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

bool is_high_surrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}

bool is_low_surrogate(char32_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

// Appends the UTF-8 form of `c`, which may be a surrogate.
void append_code_point(std::string& text, char32_t c) {
  if (c < 0x80) {
    text += static_cast<char>(c);
  } else if (c < 0x800) {
    text += static_cast<char>(0xC0 | (c >> 6));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    text += static_cast<char>(0xE0 | (c >> 12));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    text += static_cast<char>(0xF0 | (c >> 18));
    text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

DecodedUnit decode_at(std::string_view text, std::size_t at, bool surrogates_allowed) {
  // Past the end this reads as 0, which is no continuation byte and lies below each `low` bound,
  // so a sequence cut short is invalid without a length check of its own.
  const auto byte = [&](std::size_t i) -> unsigned char {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0;
  };
  const unsigned char lead = byte(0);
  const DecodedUnit invalid{UnitKind::invalid_byte, lead, 1};
  if (lead < 0x80) return {UnitKind::scalar, lead, 1};
  // 0xC0 and 0xC1 could only encode values below 0x80, which have a one-byte form.
  if (lead >= 0xC2 && lead <= 0xDF) {
    if (!is_continuation(byte(1))) return invalid;
    return {UnitKind::scalar, static_cast<char32_t>(((lead & 0x1F) << 6) | (byte(1) & 0x3F)), 2};
  }
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned char second = byte(1);
    // After 0xE0 a smaller second byte would encode a value below 0x800, an overlong form. After
    // 0xED, 0xA0 and above give surrogates: ED A0 80 is 0xD800.
    const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned char high = lead == 0xED && !surrogates_allowed ? 0x9F : 0xBF;
    if (second < low || second > high || !is_continuation(byte(2))) return invalid;
    const auto value =
        static_cast<char32_t>(((lead & 0x0F) << 12) | ((second & 0x3F) << 6) | (byte(2) & 0x3F));
    const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
    return {surrogate ? UnitKind::surrogate : UnitKind::scalar, value, 3};
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned char second = byte(1);
    // These bounds keep the value within 0x10000 to 0x10FFFF.
    const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
    if (second < low || second > high || !is_continuation(byte(2)) || !is_continuation(byte(3))) {
      return invalid;
    }
    const auto value = static_cast<char32_t>(((lead & 0x07) << 18) | ((second & 0x3F) << 12) |
                                             ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F));
    return {UnitKind::scalar, value, 4};
  }
  return invalid;
}

std::string wtf8_from_utf16(std::u16string_view units) {
  std::string text;
  text.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (is_high_surrogate(c) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
      // For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    append_code_point(text, c);
  }
  return text;
}

std::u16string utf16_from_wtf8(std::string_view text) {
  std::u16string units;
  // Enough for any text, as no piece gives more units than it has bytes.
  units.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const DecodedUnit unit = decode_at(text, at, true);
    at += unit.length;
    if (unit.kind == UnitKind::invalid_byte) {
      units += u'\uFFFD';
    } else if (unit.value >= 0x10000) {
      // 0x1F600 less 0x10000 is 0xF600: its upper bits, 0x3D, give D83D and its low ten, 0x200,
      // give DE00.
      units += static_cast<char16_t>(0xD800 + ((unit.value - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((unit.value - 0x10000) & 0x3FF));
    } else {
      units += static_cast<char16_t>(unit.value);
    }
  }
  return units;
}

}  // namespace flogscan
