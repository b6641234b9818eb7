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

// An entry, held as where it lies in the file's content: the bytes [begin, end), from its
// marker up to the NUL that ends it (or the end of the content). Its text is the bytes of that
// range below 0x80. Nothing is copied, so an entry costs 16 bytes however long it is, and
// entries that overlap share their bytes.
struct Entry {
  std::uint64_t begin = 0;
  std::uint64_t end = 0;
  bool operator==(const Entry&) const = default;
};

// What the scanner hands to reporting. The entries lie in `content`, which stays in memory
// (mapped or read) with `file` open until the result is destroyed, so that the report is
// written from the file's own bytes; `stamp` is the file as it was when it was opened, which
// `confirm_unchanged` compares with the file as it is.
struct ExtractionResult {
  std::optional<platform::FileBytes> content;
  platform::File file;
  platform::FileStamp stamp;
  std::vector<Entry> flogs;
  std::vector<Entry> dflogs;
};

// The bytes the entries of `result` lie in (none when it has no content).
std::span<const unsigned char> content_of(const ExtractionResult& result);

// The text of an entry: the bytes of its range below 0x80. The report is written from the
// content directly; this copy serves checks of single entries.
std::string entry_text(std::span<const unsigned char> content, Entry entry);

// Whether `path` names the file the result was read from (the same file, not a copy).
bool names_the_target(const ExtractionResult& result, const platform::Path& path);

// Puts a mapped content into memory of the program's own and releases the mapping, so that
// the file can be emptied while its entries are still wanted. Content already read stays.
void unmap_content(ExtractionResult& result);

// Stops the run with the read failure when the file is no longer as it was when it was
// opened (written to, grown, cut or replaced in its metadata), so that no report mixes two
// versions of it.
void confirm_unchanged(const ExtractionResult& result);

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

// A scan of `bytes`, its length counted, standing before the first position.
MarkerScan start_scan(std::span<const unsigned char> bytes);

// The next marker at a visited position (every position p with p + 7 < length), in
// increasing order of position, or nothing when none remains.
std::optional<MarkerFind> next_marker(MarkerScan& scan);

// The entry of a find: its marker and the characters after it up to the next NUL (or up to
// the end of the scan text when no NUL follows).
Entry capture_entry(MarkerScan& scan, const MarkerFind& find);

// The share of the scan text before `position`, in whole percent rounded half away from zero.
std::uint64_t read_percentage(std::uint64_t position, std::uint64_t length);

// The console line that reports a find.
std::string progress_line(const MarkerFind& find, std::uint64_t length);

// Reads the file at `target_path` and collects its entries, printing its progress on the
// way; the result keeps the file open and its content in memory. Stops the run when the file
// cannot be opened or read.
ExtractionResult extract_markers(platform::Path target_path);

}  // namespace flogscan
