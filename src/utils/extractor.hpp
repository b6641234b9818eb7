// The marker scanner: reads a file whole and collects every FLog and DFLog entry in it.
//
// The scan text is the file's bytes below 0x80, in order; positions count its characters.
// It is never copied out: the scan walks the raw bytes and skips those of 0x80 and above,
// so a file costs no memory beyond its own content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

namespace flogscan {

enum class MarkerKind { flog, dflog };

// The marker text of a kind: "[FLog::" or "[DFLog::".
std::string_view marker_text(MarkerKind kind);

struct ExtractionResult {
  std::vector<std::string> flogs;
  std::vector<std::string> dflogs;
};

// A marker found: its kind, its position in the scan text and its offset among the bytes.
struct MarkerFind {
  MarkerKind kind = MarkerKind::flog;
  std::uint64_t position = 0;
  std::size_t offset = 0;
};

// Where a scan stands. Built by `start_scan`, advanced by `next_marker`.
struct MarkerScan {
  std::span<const unsigned char> bytes;
  std::uint64_t length = 0;           // characters in the scan text
  std::size_t cursor = 0;             // next byte offset to examine
  std::uint64_t cursor_position = 0;  // scan-text position of the byte at `cursor`
  std::size_t known_nul = 0;          // first NUL at or after the last captured marker
  bool known_nul_valid = false;
};

// Number of bytes below 0x80, the length of the scan text.
std::uint64_t scan_text_length(std::span<const unsigned char> bytes);

// A scan of `bytes`, its length counted, standing before the first position.
MarkerScan start_scan(std::span<const unsigned char> bytes);

// The next marker at a visited position (every position p with p + 7 < length), in
// increasing order of position, or nothing when none remains.
std::optional<MarkerFind> next_marker(MarkerScan& scan);

// The entry of a find: its marker and the characters after it up to the next NUL (or up to
// the end of the scan text when no NUL follows), bytes of 0x80 and above left out.
std::string capture_entry(MarkerScan& scan, const MarkerFind& find);

// The share of the scan text before `position`, in whole percent rounded half away from zero.
std::uint64_t read_percentage(std::uint64_t position, std::uint64_t length);

// The console line that reports a find.
std::string progress_line(const MarkerFind& find, std::uint64_t length);

// Reads the file at `target_path` and collects its entries, printing its progress on the
// way. Stops the run when the file cannot be opened or read.
ExtractionResult extract_markers(platform::Path target_path);

}  // namespace flogscan
