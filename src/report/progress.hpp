// The progress line of a find: "Found FLog starting at byte: {position} ({percent}% read)".
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "base/extraction.hpp"

namespace flogscan {

// The share of the scan text before `position`, in whole percent: the quotient of doubles
// times 100, rounded half away from zero.
std::uint64_t read_percentage(std::uint64_t position, std::uint64_t length);

// Room for the longest progress line (a head of at most 32 bytes, a 20-digit position, 100
// percent: 68 bytes) and for the whole-word copies that make it.
using LineBuffer = std::array<char, 96>;

// The progress line of a find in a scan text of `length` characters, made in `buffer`, which
// the line lies in: a file full of markers prints one line per find, so the line costs no
// allocation, and the run writes it whole, in one write.
std::string_view progress_text(const MarkerFind& find, std::uint64_t length, LineBuffer& buffer);

}  // namespace flogscan
