#include "report/progress.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>

namespace flogscan {

std::uint64_t read_percentage(std::uint64_t position, std::uint64_t length) {
  // Division first, then the multiplication, then rounding half away from zero. The value is
  // never negative, and below 2^53 the difference to its whole part is exact, so the test of
  // that difference rounds as std::round does, without a call into the maths library for
  // each of a million lines.
  const double percent = static_cast<double>(position) / static_cast<double>(length) * 100.0;
  const auto whole = static_cast<std::uint64_t>(percent);
  return percent - static_cast<double>(whole) >= 0.5 ? whole + 1 : whole;
}

namespace {

static_assert(std::endian::native == std::endian::little,
              "the digits are gathered in a word whose first byte in memory is its lowest");

// 10^0 to 10^19, every power of ten a 64-bit value holds.
constexpr std::array<std::uint64_t, 20> powers_of_ten = [] {
  std::array<std::uint64_t, 20> powers{};
  std::uint64_t power = 1;
  for (std::uint64_t& entry : powers) {
    entry = power;
    power *= 10;
  }
  return powers;
}();

// The number of decimal digits of `value`: from its bit length, 1233 / 4096 being just
// above log10(2), then one compare.
std::size_t decimal_digits(std::uint64_t value) {
  const auto bits = static_cast<std::size_t>(std::bit_width(value | 1));
  const std::size_t guess = bits * 1233 >> 12;
  return guess + ((value | 1) >= powers_of_ten[guess] ? 1 : 0);
}

// The eight decimal digits of `value` (below 10^8, leading zeros included) as characters in
// one word, the first digit in its lowest byte. The value is split into halves of four
// digits, each half into pairs and each pair into digits, all lanes at once: multiplying by
// 10486 / 2^20 divides a lane below 10^4 by 100, and 103 / 2^10 one below 100 by 10, exactly.
std::uint64_t eight_digits(std::uint64_t value) {
  const std::uint64_t upper = value / 10000;
  std::uint64_t lanes = upper | (value - upper * 10000) << 32;
  const std::uint64_t hundreds = (lanes * 10486 >> 20) & 0x0000007f0000007f;
  lanes = hundreds | (lanes - hundreds * 100) << 16;
  const std::uint64_t tens = (lanes * 103 >> 10) & 0x000f000f000f000f;
  lanes = tens | (lanes - tens * 10) << 8;
  return lanes + 0x3030303030303030;
}

// Writes all eight digits of `value` (below 10^8) at `at`.
char* put_eight_digits(char* at, std::uint64_t value) {
  const std::uint64_t digits = eight_digits(value);
  std::memcpy(at, &digits, 8);
  return at + 8;
}

// Writes `value` (below 10^8) at `at` without leading zeros; stores eight bytes.
char* put_short_decimal(char* at, std::uint64_t value) {
  const std::size_t count = decimal_digits(value);
  const std::uint64_t digits = eight_digits(value) >> (8 * (8 - count));
  std::memcpy(at, &digits, 8);
  return at + count;
}

// Writes `value` in decimal at `at` and returns the end; may store up to seven bytes past it.
char* put_decimal(char* at, std::uint64_t value) {
  constexpr std::uint64_t block = 100000000;
  if (value < block) return put_short_decimal(at, value);
  const std::uint64_t upper = value / block;
  if (upper < block) {
    at = put_short_decimal(at, upper);
  } else {
    at = put_eight_digits(put_short_decimal(at, upper / block), upper % block);
  }
  return put_eight_digits(at, value % block);
}

// What follows the position for each percentage: " (" the percentage "% read)\n", stored
// 16 bytes at a time, and its length.
struct PercentTail {
  std::array<char, 16> text{};
  std::size_t length = 0;
};
constexpr std::array<PercentTail, 101> percent_tails = [] {
  std::array<PercentTail, 101> tails{};
  for (std::size_t percent = 0; percent <= 100; ++percent) {
    PercentTail& tail = tails[percent];
    const auto add = [&](char character) { tail.text[tail.length++] = character; };
    add(' ');
    add('(');
    if (percent >= 100) add('1');
    if (percent >= 10) add(static_cast<char>('0' + percent / 10 % 10));
    add(static_cast<char>('0' + percent % 10));
    for (const char character : std::string_view("% read)\n")) add(character);
  }
  return tails;
}();

// The head of each family's line, "Found {name} starting at byte: ", padded to 32 bytes so
// that each is one fixed-size copy.
struct LineHead {
  std::array<char, 32> text{};
  std::size_t length = 0;
};
constexpr std::array<LineHead, family_count> line_heads = [] {
  std::array<LineHead, family_count> heads{};
  for (std::size_t index = 0; index < family_count; ++index) {
    LineHead& head = heads[index];
    for (const std::string_view piece : {std::string_view("Found "), marker_families[index].name,
                                         std::string_view(" starting at byte: ")}) {
      for (const char character : piece) head.text[head.length++] = character;
    }
  }
  return heads;
}();

}  // namespace

std::string_view progress_text(const MarkerFind& find, std::uint64_t length, LineBuffer& buffer) {
  // A file full of markers prints a million of these lines, each between two system calls:
  // every piece is one copy of fixed size, the digits are made eight at a time, and the
  // percentage's text comes from a table.
  const LineHead& head = line_heads[family_index(find.kind)];
  char* at = buffer.data();
  std::memcpy(at, head.text.data(), head.text.size());
  at = put_decimal(at + head.length, find.position);
  const std::uint64_t percent = read_percentage(find.position, length);
  if (percent < percent_tails.size()) {
    const PercentTail& tail = percent_tails[percent];
    std::memcpy(at, tail.text.data(), tail.text.size());
    at += tail.length;
  } else {  // a position past the length, which no scan gives
    constexpr std::string_view open = " (", close = "% read)\n";
    at = std::copy(open.begin(), open.end(), at);
    at = put_decimal(at, percent);
    at = std::copy(close.begin(), close.end(), at);
  }
  return {buffer.data(), static_cast<std::size_t>(at - buffer.data())};
}

}  // namespace flogscan
