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

// The start of the report's entry lists, gathered while the progress lines go out: the texts
// of the first `flogs` FLog entries (the first `flog_bytes` bytes of `text`), then, only once
// every FLog entry is in, of the first `dflogs` DFLog entries; each text preceded by a line
// feed. The report writes these from here and fetches only the rest from all over the file.
struct GatheredText {
  std::string text;
  std::size_t flogs = 0;
  std::size_t flog_bytes = 0;
  std::size_t dflogs = 0;
};

// The most bytes a run gathers ahead of the report.
constexpr std::size_t gathered_text_cap = std::size_t{8} << 20;

// What the scanner hands to reporting. The entries lie in `content`, which stays in memory
// (mapped or read) with `file` open until the result is destroyed, so that the report is
// written from the file's own bytes, unless `gathered` holds every entry's text, in which
// case the content is already released; `stamp` is the file as it was when it was opened,
// which `confirm_unchanged` compares with the file as it is.
struct ExtractionResult {
  std::optional<platform::FileBytes> content;
  platform::File file;
  platform::FileStamp stamp;
  std::vector<Entry> flogs;
  std::vector<Entry> dflogs;
  GatheredText gathered;
};

// Gathers into `into` (empty) the texts of the entries, FLogs first, each whole entry that
// fits in `cap` bytes, until one does not; when its memory cannot be had it gathers nothing.
// Reads the content only.
void gather_entry_text(std::span<const unsigned char> content, const std::vector<Entry>& flogs,
                       const std::vector<Entry>& dflogs, std::size_t cap, GatheredText& into);

// The bytes the entries of `result` lie in (none when it has no content).
std::span<const unsigned char> content_of(const ExtractionResult& result);

// Hands each run of bytes below 0x80 in the entry's range, in order, to `put(string_view)`:
// together they are the entry's text.
template <typename Put>
void each_text_run(std::span<const unsigned char> content, Entry entry, Put&& put) {
  const char* bytes = reinterpret_cast<const char*>(content.data());
  std::size_t at = static_cast<std::size_t>(entry.begin);
  const std::size_t end = static_cast<std::size_t>(entry.end);
  while (at < end) {
    std::size_t run = at;
    while (run < end && content[run] < 0x80) ++run;
    if (run > at) put(std::string_view(bytes + at, run - at));
    while (run < end && content[run] >= 0x80) ++run;
    at = run;
  }
}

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

// The vector unit of the kernel that counts the scan text and finds markers.
enum class VectorWidth { scalar, sse2, avx2 };

// The units this processor runs, narrowest first; a run uses the last.
std::vector<VectorWidth> vector_widths();

// How a scan shares out its bytes: chunks of `chunk_bytes` (the last one shorter, 0 for a
// single chunk), taken in turn by `workers` threads, the calling thread among them.
struct ScanPlan {
  std::size_t workers = 1;
  std::size_t chunk_bytes = 0;
  VectorWidth width = VectorWidth::scalar;
};

// The plan of a run over `size` bytes: a worker per hardware thread up to a cap, fewer for
// small files (one below a few MiB), chunks of a few MiB at most (one per worker when that
// is smaller), the widest vector unit.
ScanPlan plan_scan(std::size_t size);

// A find as a worker records it, with its entry: the position counts from the first
// character of the worker's chunk, doubled, plus one for a DFLog.
struct FindRecord {
  std::uint64_t position_and_kind = 0;
  Entry entry;
};

// The finds of one chunk in order, in blocks that stay where they are once filled, so that
// collecting them never copies them, and each can be released as soon as it has been taken.
struct ChunkFinds {
  std::uint64_t start = 0;  // position of the chunk's first character
  std::vector<std::vector<FindRecord>> blocks;
};

// Every marker at a visited position (p + 7 < length) with its entry, and the scan text's
// length.
struct ScanFinds {
  std::uint64_t length = 0;
  std::size_t flogs = 0;  // finds of each kind
  std::size_t dflogs = 0;
  // The chunks in order: all finds by increasing position.
  std::vector<ChunkFinds> chunks;
};

// Counts the scan text of `bytes` and collects its finds with their entries, the chunks
// shared out as `plan` says; every worker fetches the pages of its own chunk and looks for the
// NUL that ends each of its entries. The result does not depend on the plan.
ScanFinds find_markers(std::span<const unsigned char> bytes, const ScanPlan& plan);

// Hands every find of `found` and its entry to `take(MarkerFind, Entry)`, in increasing order
// of position, releasing each block of finds once it has been taken unless `keep` is set.
template <typename Take>
void take_finds(ScanFinds& found, Take&& take, bool keep = false) {
  for (ChunkFinds& chunk : found.chunks) {
    for (std::vector<FindRecord>& block : chunk.blocks) {
      for (const FindRecord& record : block) {
        const MarkerKind kind =
            (record.position_and_kind & 1) != 0 ? MarkerKind::dflog : MarkerKind::flog;
        const std::uint64_t position = chunk.start + (record.position_and_kind >> 1);
        take(MarkerFind{kind, position, static_cast<std::size_t>(record.entry.begin)},
             record.entry);
      }
      if (!keep) std::vector<FindRecord>().swap(block);
    }
  }
}

// The share of the scan text before `position`, in whole percent rounded half away from zero.
std::uint64_t read_percentage(std::uint64_t position, std::uint64_t length);

// The console line that reports a find.
std::string progress_line(const MarkerFind& find, std::uint64_t length);

// Reads the file at `target_path` and collects its entries, printing its progress on the
// way; the result keeps the file open and its content in memory. Stops the run when the file
// cannot be opened or read. The scan follows `plan_scan` unless a `plan` is given (tests give
// one, so that chunk edges fall where they choose). While the progress lines are written, a
// thread of its own gathers up to `gathered_text_cap` bytes (at most an eighth of the file's)
// of the entries' texts for the report; a page it finds lost is the read stop once the
// progress lines are out.
ExtractionResult extract_markers(platform::Path target_path,
                                 std::optional<ScanPlan> plan = std::nullopt);

}  // namespace flogscan
