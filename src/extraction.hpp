// What the scan of a target hands to the report: the two lists of entries, whose texts the
// program holds in memory of its own, copied out of the file, so that nothing after the scan
// reads the file again.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "block_list.hpp"

namespace flogscan {

// The two families of markers: FLog ("[FLog::", 7 characters) and DFLog ("[DFLog::", 8).
enum class MarkerKind { flog, dflog };

// A marker found: its kind and its position in the scan text (the bytes below 0x80).
struct MarkerFind {
  MarkerKind kind = MarkerKind::flog;
  std::uint64_t position = 0;
};

// The text of one entry: from its marker up to the NUL that ends it (or the end of the scan
// text), its bytes of 0x80 and above left out. It lies in the texts of its ExtractionResult.
using Entry = std::string_view;

// A list of entries, in blocks: a scan's workers fill one per chunk, and the result's lists
// take the chunks' blocks over, in order, without copying a value.
using EntryList = BlockList<Entry>;

// The scanner's result: the FLog and the DFLog entries, each list in increasing order of
// marker position, duplicates included. Entries that overlap in the file share one copy of
// their bytes, so the texts never hold more than the file's scan text. Move-only: a move keeps
// the texts where they are.
struct ExtractionResult {
  EntryList flogs;
  EntryList dflogs;
  std::vector<std::unique_ptr<char[]>> texts;  // what the entries lie in

  ExtractionResult() = default;
  ExtractionResult(ExtractionResult&&) = default;
  ExtractionResult& operator=(ExtractionResult&&) = default;
  ExtractionResult(const ExtractionResult&) = delete;
  ExtractionResult& operator=(const ExtractionResult&) = delete;
};

}  // namespace flogscan
