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

// The bytes of a scan and what the capture of entries keeps between finds.
struct MarkerScan {
  std::span<const unsigned char> bytes;
  std::uint64_t length = 0;   // characters in the scan text
  std::size_t known_nul = 0;  // first NUL at or after the last captured marker
  bool known_nul_valid = false;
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

// The plan of a run over `size` bytes: one chunk per worker, a worker per hardware thread up
// to a cap, fewer for small files (one below a few MiB), the widest vector unit.
ScanPlan plan_scan(std::size_t size);

// Every marker at a visited position (p + 7 < length), with the scan text's length.
struct ScanFinds {
  std::uint64_t length = 0;
  // The finds of each chunk in order, the chunks in order: all finds by increasing position.
  std::vector<std::vector<MarkerFind>> chunks;
};

// Counts the scan text of `bytes` and collects its finds, the chunks shared out as `plan`
// says; every worker fetches the pages of its own chunks. The result does not depend on the
// plan.
ScanFinds find_markers(std::span<const unsigned char> bytes, const ScanPlan& plan);

// The entry of a find: its marker and the characters after it up to the next NUL (or up to
// the end of the scan text when no NUL follows), bytes of 0x80 and above left out.
std::string capture_entry(MarkerScan& scan, const MarkerFind& find);

// The share of the scan text before `position`, in whole percent rounded half away from zero.
std::uint64_t read_percentage(std::uint64_t position, std::uint64_t length);

// The console line that reports a find.
std::string progress_line(const MarkerFind& find, std::uint64_t length);

// Reads the file at `target_path` and collects its entries, printing its progress on the
// way. Stops the run when the file cannot be opened or read. The scan follows `plan_scan`
// unless a `plan` is given (tests give one, so that chunk edges fall where they choose).
ExtractionResult extract_markers(platform::Path target_path,
                                 std::optional<ScanPlan> plan = std::nullopt);

}  // namespace flogscan
