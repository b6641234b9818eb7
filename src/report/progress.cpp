#include "report/progress.hpp"

#include <algorithm>
#include <charconv>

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

std::string_view progress_text(const MarkerFind& find, std::uint64_t length, LineBuffer& buffer) {
  const std::string_view head = find.kind == MarkerKind::flog ? "Found FLog starting at byte: "
                                                              : "Found DFLog starting at byte: ";
  char* at = std::copy(head.begin(), head.end(), buffer.data());
  char* const end = buffer.data() + buffer.size();
  at = std::to_chars(at, end, find.position).ptr;
  *at++ = ' ';
  *at++ = '(';
  at = std::to_chars(at, end, read_percentage(find.position, length)).ptr;
  constexpr std::string_view tail = "% read)\n";
  at = std::copy(tail.begin(), tail.end(), at);
  return {buffer.data(), static_cast<std::size_t>(at - buffer.data())};
}

std::string progress_line(const MarkerFind& find, std::uint64_t length) {
  LineBuffer line;
  return std::string(progress_text(find, length, line));
}

}  // namespace flogscan
