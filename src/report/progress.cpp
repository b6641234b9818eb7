#include "report/progress.hpp"

#include <array>
#include <bit>
#include <cstring>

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

// The two-digit decimal forms of 0 to 99, one after another.
constexpr std::array<char, 200> digit_pairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t value = 0; value < 100; ++value) {
    pairs[2 * value] = static_cast<char>('0' + value / 10);
    pairs[2 * value + 1] = static_cast<char>('0' + value % 10);
  }
  return pairs;
}();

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

// Writes `value` in decimal at `at` and returns the end: its digits counted first, then
// written in place two at a time from the last.
char* put_decimal(char* at, std::uint64_t value) {
  char* const end = at + decimal_digits(value);
  char* digit = end;
  while (value >= 100) {
    digit -= 2;
    std::memcpy(digit, digit_pairs.data() + value % 100 * 2, 2);
    value /= 100;
  }
  if (value >= 10) {
    std::memcpy(digit - 2, digit_pairs.data() + value * 2, 2);
  } else {
    digit[-1] = static_cast<char>('0' + value);
  }
  return end;
}

// Copies the characters of `text`, whose length is known where it is called, to `at`.
template <std::size_t size>
char* put_text(char* at, const char (&text)[size]) {
  std::memcpy(at, text, size - 1);
  return at + size - 1;
}

}  // namespace

std::string_view progress_text(const MarkerFind& find, std::uint64_t length, LineBuffer& buffer) {
  // A file full of markers prints a million of these lines: each piece is a copy of known
  // length, and the digits go two at a time.
  char* at = buffer.data();
  at = find.kind == MarkerKind::flog ? put_text(at, "Found FLog starting at byte: ")
                                     : put_text(at, "Found DFLog starting at byte: ");
  at = put_decimal(at, find.position);
  at = put_text(at, " (");
  at = put_decimal(at, read_percentage(find.position, length));
  at = put_text(at, "% read)\n");
  return {buffer.data(), static_cast<std::size_t>(at - buffer.data())};
}

std::string progress_line(const MarkerFind& find, std::uint64_t length) {
  LineBuffer line;
  return std::string(progress_text(find, length, line));
}

}  // namespace flogscan
