// The scan of a file's bytes: the scan text (the bytes below 0x80, in order) counted, every
// marker found with its entry, and the entries' texts copied out, the bytes shared out among
// workers in chunks. Positions count the scan text's characters; the scan walks the raw bytes
// and skips those of 0x80 and above, so the scan text itself is never built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "block_list.hpp"
#include "extraction.hpp"
#include "scan/kernels.hpp"

namespace flogscan {

inline constexpr std::string_view flog_marker = "[FLog::";
inline constexpr std::string_view dflog_marker = "[DFLog::";

// How a scan shares out its bytes: chunks of `chunk_bytes` (the last one shorter; 0 for a
// single chunk) in `workers` contiguous regions, one per worker, the calling thread among
// them, and the vector unit of the kernels.
struct ScanPlan {
  std::size_t workers = 1;
  std::size_t chunk_bytes = 0;
  VectorWidth width = VectorWidth::scalar;
};

// The plan of a run over `size` bytes: a worker per usable processor up to a cap, fewer for
// small files (one below a few MiB), each worker's region in chunks of a few MiB at most, the
// widest vector unit.
ScanPlan plan_scan(std::size_t size);

// The finds of one chunk in order, each its position counted from the chunk's first
// character, doubled, plus one for a DFLog; and their entries, by kind, in the same order.
struct ChunkFinds {
  std::uint64_t start = 0;  // position of the chunk's first character
  BlockList<std::uint64_t> positions;
  EntryList flogs;
  EntryList dflogs;
};

// Every marker at a visited position (p + 7 < length) with its entry, and the scan text's
// length. The entries lie in `texts`, copied out of the bytes scanned.
struct ScanFinds {
  std::uint64_t length = 0;
  std::size_t flogs = 0;  // finds of each kind
  std::size_t dflogs = 0;
  std::vector<ChunkFinds> chunks;  // in order: all finds by increasing position
  std::vector<std::unique_ptr<char[]>> texts;
};

// Scans `bytes` as `plan` says: counts the scan text, finds every marker and copies the text
// of its entry into memory of the program's own, so that the bytes may go once it returns.
// The finds do not depend on the plan. Memory that cannot be had is thrown as std::bad_alloc
// once every worker has ended.
ScanFinds scan_bytes(std::span<const unsigned char> bytes, const ScanPlan& plan);

// Moves the entries of `found`, and the texts they lie in, into the two lists of a result by
// handing their blocks over; the finds' positions stay.
ExtractionResult collect_entries(ScanFinds& found);

// Hands every find of `found` to `take(MarkerFind)` in increasing order of position, letting
// each block of finds go once it has been taken.
template <typename Take>
void take_finds(ScanFinds& found, Take&& take) {
  for (ChunkFinds& chunk : found.chunks) {
    for (std::vector<std::uint64_t>& block : chunk.positions.blocks()) {
      for (const std::uint64_t record : block) {
        take(MarkerFind{(record & 1) != 0 ? MarkerKind::dflog : MarkerKind::flog,
                        chunk.start + (record >> 1)});
      }
      std::vector<std::uint64_t>().swap(block);
    }
    chunk.positions.clear();
  }
}

}  // namespace flogscan
