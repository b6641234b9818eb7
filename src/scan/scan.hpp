// The scan of a file's bytes: the scan text (the bytes below 0x80, in order) counted, every
// marker found with its entry, and the entries' texts copied out, the bytes shared out among
// workers in chunks. The scan walks the raw bytes and skips those of 0x80 and above, so the
// scan text itself is never built. Two words keep the two apart in every file of the scan: an
// offset is an index of the file's bytes (std::size_t), a position one of the scan text's
// characters (std::uint64_t), smaller than the offset of the same byte by the bytes of 0x80 and
// above before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "base/block_list.hpp"
#include "base/extraction.hpp"
#include "scan/kernels.hpp"
#include "scan/plan.hpp"

namespace flogscan {

// The lengths of the shortest and the longest marker. A position p is visited while
// p + shortest_marker < length: the last place where the shortest would still just fit is not.
inline constexpr std::size_t shortest_marker = [] {
  std::size_t shortest = marker_families[0].marker.size();
  for (const MarkerFamily& family : marker_families) {
    shortest = family.marker.size() < shortest ? family.marker.size() : shortest;
  }
  return shortest;
}();
inline constexpr std::size_t longest_marker = [] {
  std::size_t longest = 0;
  for (const MarkerFamily& family : marker_families) {
    longest = family.marker.size() > longest ? family.marker.size() : longest;
  }
  return longest;
}();

// A find is kept as one number: its position shifted past the bits of its family's index.
inline constexpr unsigned kind_bits = [] {
  unsigned bits = 0;
  while ((std::size_t{1} << bits) < family_count) ++bits;
  return bits;
}();
constexpr std::uint64_t find_record(std::uint64_t position, MarkerKind kind) {
  return position << kind_bits | family_index(kind);
}
constexpr std::uint64_t record_position(std::uint64_t record) {
  return record >> kind_bits;
}
constexpr MarkerKind record_kind(std::uint64_t record) {
  return marker_families[record & ((std::uint64_t{1} << kind_bits) - 1)].kind;
}

// The plan of a run over `size` bytes on this machine: `plan_scan` for the processors this
// process may use and the widest vector unit this processor has.
ScanPlan plan_scan(std::size_t size);

// What the scan of one chunk found, as the scan hands it on: its finds in order, each a record
// (`find_record`) of its position counted from the chunk's first character, and their entries,
// a list per family, in the same order.
struct ChunkFinds {
  std::uint64_t start = 0;  // position of the chunk's first character
  BlockList<std::uint64_t> records;
  FamilyLists entries;
};

// Every marker at a visited position (p + shortest_marker < length) with its entry, and the scan
// text's length. The entries lie in `texts`, copied out of the bytes scanned.
struct ScanFinds {
  std::uint64_t length = 0;
  std::vector<ChunkFinds> chunks;  // in order: all finds by increasing position
  std::vector<std::unique_ptr<char[]>> texts;
};

// Scans `bytes` as `plan` says: counts the scan text, finds every marker and copies the text
// of its entry into memory of the program's own, so that the bytes may go once it returns.
// The finds do not depend on the plan. Memory that cannot be had is thrown as std::bad_alloc
// once every worker has ended.
ScanFinds scan_bytes(std::span<const unsigned char> bytes, const ScanPlan& plan);

// Whether every entry copied begins with its family's marker, as the scan found it. Bytes that
// another program changed between the find and the copy show here, one test per find.
bool entries_begin_with_their_markers(const ScanFinds& found);

// Whether a second scan of the same bytes, with the same plan, found what the first did: the
// same length of scan text, and in each chunk the same finds (position and family) with the
// same entries' texts, and none new. Bytes that a writer changed through a shared mapping of
// the file between the two, which move no time of the file, show here.
bool same_finds(const ScanFinds& first, const ScanFinds& second);

// Moves the entries of `found`, and the texts they lie in, into the lists of a result by
// handing their blocks over; the finds' positions stay.
ExtractionResult collect_entries(ScanFinds& found);

// Hands every find of `found` to `take(MarkerFind)` in increasing order of position, letting
// each block of finds go once it has been taken.
template <typename Take>
void take_finds(ScanFinds& found, Take&& take) {
  for (ChunkFinds& chunk : found.chunks) {
    for (std::vector<std::uint64_t>& block : chunk.records.blocks()) {
      for (const std::uint64_t record : block) {
        take(MarkerFind{record_kind(record), chunk.start + record_position(record)});
      }
      std::vector<std::uint64_t>().swap(block);
    }
    chunk.records.clear();
  }
}

}  // namespace flogscan
