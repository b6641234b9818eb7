// The elapsed-time text on arbitrary durations, read back against the unit table: the text
// is an integer without leading zeros, an optional fraction without trailing zeros and one
// unit, the unit is the first whose condition holds, and the digits give back the duration to
// the nanosecond. The span between two arbitrary clock readings is checked as well.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "properties.hpp"
#include "report/elapsed.hpp"

namespace {

// A 64-bit second count times 1,000,000,000 can reach about 1.8e28, far past 64 bits, so totals
// are held in 128.
__extension__ using Nanoseconds = unsigned __int128;

constexpr std::uint32_t nanoseconds_per_second = 1000000000;

struct UnitRow {
  std::string_view text;
  Nanoseconds scale;  // nanoseconds in one unit
  // Matches the power of ten in `scale`, so dividing `scale` by ten once per allowed digit stays
  // exact.
  std::size_t fraction_digits;
};

constexpr UnitRow seconds_row{"s", 1000000000, 9};
constexpr UnitRow milliseconds_row{"ms", 1000000, 6};
constexpr UnitRow microseconds_row{"\xC2\xB5s", 1000, 3};
constexpr UnitRow nanoseconds_row{"ns", 1, 0};

// The tests run from the largest unit down, so 1,500,000 ns with zero seconds takes the
// millisecond row, and a zero duration falls through to nanoseconds.
const UnitRow& row_for(flogscan::ElapsedTime elapsed) {
  if (elapsed.seconds > 0) return seconds_row;
  if (elapsed.nanoseconds >= 1000000) return milliseconds_row;
  if (elapsed.nanoseconds >= 1000) return microseconds_row;
  return nanoseconds_row;
}

Nanoseconds total(std::uint64_t seconds, std::uint32_t nanoseconds) {
  return static_cast<Nanoseconds>(seconds) * nanoseconds_per_second + nanoseconds;
}

// Gives 0 when `at` is the end of the text or holds no digit, which callers treat as a missing
// number.
std::size_t digits_at(std::string_view text, std::size_t at) {
  std::size_t end = at;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  return end - at;
}

// Expects digits only; check_text bounds their count first, so the value cannot overflow 128 bits.
Nanoseconds number(std::string_view digits) {
  Nanoseconds value = 0;
  for (char digit : digits) value = value * 10 + static_cast<unsigned>(digit - '0');
  return value;
}

void check_text(flogscan::ElapsedTime elapsed) {
  const std::string text = flogscan::format_elapsed(elapsed);
  const std::string shown = std::to_string(elapsed.seconds) + " s " +
                            std::to_string(elapsed.nanoseconds) + " ns gave " + text;
  const UnitRow& row = row_for(elapsed);
  const std::string_view view = text;

  const std::size_t integer_length = digits_at(view, 0);
  // The largest 64-bit second count, 18446744073709551615, has 20 digits.
  fuzz::require(integer_length > 0 && integer_length <= 20, "text begins with the integer part",
                shown);
  const std::string_view integer = view.substr(0, integer_length);
  fuzz::require(integer == "0" || integer.front() != '0', "integer part has no leading zero",
                shown);
  std::size_t at = integer_length;
  std::string_view fraction;
  if (at < view.size() && view[at] == '.') {
    const std::size_t fraction_length = digits_at(view, at + 1);
    fraction = view.substr(at + 1, fraction_length);
    // The length is tested first, because back() on an empty fraction, as after a bare point, is
    // undefined.
    fuzz::require(fraction_length > 0 && fraction.back() != '0',
                  "fraction has digits and no trailing zero", shown);
    // The nanosecond row allows no digits, so there any fraction fails here.
    fuzz::require(fraction_length <= row.fraction_digits, "fraction is no finer than a nanosecond",
                  shown);
    at += 1 + fraction_length;
  }
  // Compares all that is left, so anything after the unit fails too.
  fuzz::require(view.substr(at) == row.text, "the unit is the first row that holds", shown);

  // Scale of the fraction's last digit: "1.5ms" has one digit, so 1000000 becomes 100000 and the
  // value is 1 * 1000000 + 5 * 100000 = 1500000 ns.
  Nanoseconds fraction_scale = row.scale;
  for (std::size_t i = 0; i < fraction.size(); ++i) fraction_scale /= 10;
  const Nanoseconds value = number(integer) * row.scale + number(fraction) * fraction_scale;
  fuzz::require(value == total(elapsed.seconds, elapsed.nanoseconds),
                "the digits give back the duration", shown);
}

void check_span(flogscan::platform::ClockReading first, flogscan::platform::ClockReading second) {
  const flogscan::ElapsedTime span = flogscan::elapsed_between(first, second);
  const Nanoseconds from = total(first.seconds, first.nanoseconds);
  const Nanoseconds to = total(second.seconds, second.nanoseconds);
  // The totals are unsigned, so subtracting a later reading from an earlier one would wrap; such a
  // pair expects zero.
  const Nanoseconds expected = to > from ? to - from : 0;
  // The bound is checked separately because the total alone would accept 0 s and 1000000000 ns for
  // one second.
  fuzz::require(span.nanoseconds < nanoseconds_per_second &&
                    total(span.seconds, span.nanoseconds) == expected,
                "the span is the later reading less the earlier, or zero",
                std::to_string(first.seconds) + "." + std::to_string(first.nanoseconds) + " to " +
                    std::to_string(second.seconds) + "." + std::to_string(second.nanoseconds));
}

// Reads a whole second count and a nanosecond count below one second from 12 bytes.
template <typename Duration>
Duration duration_at(const std::uint8_t* data) {
  Duration duration;
  std::uint32_t nanoseconds;
  // Copied bytewise since the input may be unaligned; `seconds` has to be 8 bytes wide for this.
  std::memcpy(&duration.seconds, data, 8);
  std::memcpy(&nanoseconds, data + 8, 4);
  duration.nanoseconds = nanoseconds % nanoseconds_per_second;
  return duration;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 12) return 0;
  check_text(duration_at<flogscan::ElapsedTime>(data));
  if (size >= 24) {
    // The first 12 bytes serve again as the first reading, and the two readings may come in either
    // order.
    check_span(duration_at<flogscan::platform::ClockReading>(data),
               duration_at<flogscan::platform::ClockReading>(data + 12));
  }
  return 0;
}
