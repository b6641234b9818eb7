// What the extraction of a target hands to the report, and the vocabulary the two share: the
// families of markers in one table, the finds, and one list of entries per family, whose texts
// the program holds in memory of its own, copied out of the file, so that nothing after the
// scan reads the file again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "base/block_list.hpp"

namespace flogscan {

// The families of markers, in the order of the table below.
enum class MarkerKind : std::uint8_t { flog, dflog };

// One family of markers: the text a marker is, the name its progress lines and its count show
// ("Found FLog starting at byte: ", "FLogs found: ") and the name of its report section
// ("--- FLOGS START ---").
struct MarkerFamily {
  MarkerKind kind;
  std::string_view marker;
  std::string_view name;
  std::string_view section;
};

// Every family, in the order in which a position is tested for them and in which the summary
// and the report list them. The scan, its vector kernels, the progress lines and the report
// all take the families from here.
inline constexpr std::array<MarkerFamily, 2> marker_families{{
    {MarkerKind::flog, "[FLog::", "FLog", "FLOGS"},
    {MarkerKind::dflog, "[DFLog::", "DFLog", "DFLOGS"},
}};
inline constexpr std::size_t family_count = marker_families.size();

// Where a kind's family lies in the table, and so its list in a result.
constexpr std::size_t family_index(MarkerKind kind) {
  return static_cast<std::size_t>(kind);
}

constexpr bool families_in_the_order_of_their_kinds() {
  for (std::size_t index = 0; index < family_count; ++index) {
    if (family_index(marker_families[index].kind) != index) return false;
  }
  return true;
}
static_assert(families_in_the_order_of_their_kinds(), "each family stands at its kind's index");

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

// One list of entries per family, in the table's order.
using FamilyLists = std::array<EntryList, family_count>;

// What the extraction of a target gives: the entries of each family (`flogs`, `dflogs`), each
// list in increasing order of marker position, duplicates included. Entries that overlap in
// the file share one copy of their bytes, so the texts never hold more than the file's scan
// text. Move-only: a move keeps the texts where they are.
struct ExtractionResult {
  FamilyLists lists;
  std::vector<std::unique_ptr<char[]>> texts;  // what the entries lie in

  EntryList& list(MarkerKind kind) { return lists[family_index(kind)]; }
  [[nodiscard]] const EntryList& list(MarkerKind kind) const { return lists[family_index(kind)]; }
  EntryList& flogs() { return list(MarkerKind::flog); }
  [[nodiscard]] const EntryList& flogs() const { return list(MarkerKind::flog); }
  EntryList& dflogs() { return list(MarkerKind::dflog); }
  [[nodiscard]] const EntryList& dflogs() const { return list(MarkerKind::dflog); }

  ExtractionResult() = default;
  ExtractionResult(ExtractionResult&&) = default;
  ExtractionResult& operator=(ExtractionResult&&) = default;
  ExtractionResult(const ExtractionResult&) = delete;
  ExtractionResult& operator=(const ExtractionResult&) = delete;
};

}  // namespace flogscan
