#include "report/report.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

#include "console/console.hpp"
#include "console/locations.hpp"
#include "console/stop.hpp"

namespace flogscan {

namespace {

constexpr std::string_view report_name = "output.txt";

// The report's bytes gather in a block and, when `file` is set, go out each time the block is
// full; without a file each full block is added to `text`, to make the whole report.
struct ReportSink {
  std::unique_ptr<char[]> block;
  std::size_t used = 0;
  platform::File* file = nullptr;
  std::string text;
};

// Bytes gathered before they are offered to the file: large enough that the writes cost
// little, small enough to stay in the processor's cache and to cost few page faults.
constexpr std::size_t block_size = std::size_t{256} << 10;
// A piece at least this long (a long entry) goes to the file where it lies: copying it would
// cost more than the one more write.
constexpr std::size_t direct_piece_size = std::size_t{64} << 10;

// A sink with an empty block that writes to `file`, or gathers the text when it is null.
ReportSink make_sink(platform::File* file) {
  return ReportSink{std::make_unique_for_overwrite<char[]>(block_size), 0, file, {}};
}

// Writes `bytes` to the file; a failure closes the file and stops the run.
void write_all(platform::File& file, std::span<const char> bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const platform::WriteResult write = platform::write_some(file, bytes.subspan(written));
    if (write.error || write.accepted == 0) {
      const platform::OsError error = write.error.value_or(platform::write_zero_error());
      (void)platform::close_file(file);  // closed before the run stops
      stop(report_location, "cannot write \"output.txt\"", error);
    }
    written += static_cast<std::size_t>(write.accepted);
  }
}

// Hands `bytes` on: to the file, or to the text.
void emit(ReportSink& sink, std::string_view bytes) {
  if (sink.file == nullptr) {
    sink.text += bytes;
  } else {
    write_all(*sink.file, bytes);
  }
}

// Hands the gathered bytes on and empties the block.
void flush(ReportSink& sink) {
  emit(sink, std::string_view(sink.block.get(), sink.used));
  sink.used = 0;
}

// Adds `piece` to the report when it does not fit the block's room: block by block, or, when
// long, on its own.
[[gnu::noinline]] void put_long(ReportSink& sink, std::string_view piece) {
  if (piece.size() >= direct_piece_size) {
    flush(sink);
    emit(sink, piece);
    return;
  }
  while (!piece.empty()) {
    const std::size_t taken = std::min(block_size - sink.used, piece.size());
    std::memcpy(sink.block.get() + sink.used, piece.data(), taken);
    sink.used += taken;
    piece.remove_prefix(taken);
    if (sink.used == block_size) flush(sink);
  }
}

// Adds `piece` to the report; most pieces are short and land in the block's room.
inline void put(ReportSink& sink, std::string_view piece) {
  if (piece.size() < block_size - sink.used) {
    std::memcpy(sink.block.get() + sink.used, piece.data(), piece.size());
    sink.used += piece.size();
    return;
  }
  put_long(sink, piece);
}

// The entries of the list, each after a line feed.
void put_entry_list(ReportSink& sink, const EntryList& entries) {
  for (const std::vector<Entry>& block : entries.blocks()) {
    for (const Entry& entry : block) {
      put(sink, "\n");
      put(sink, entry);
    }
  }
}

// The whole report, in order, into the sink.
void put_report(ReportSink& sink, const ExtractionResult& result, ElapsedTime elapsed) {
  put(sink, "--- INFO START ---\nFLogs found: ");
  put(sink, std::to_string(result.flogs.size()));
  put(sink, "\nDFLogs found: ");
  put(sink, std::to_string(result.dflogs.size()));
  put(sink, "\nTime taken: ");
  put(sink, format_elapsed(elapsed));
  put(sink, "\n--- INFO END ---\n--- FLOGS START ---");
  put_entry_list(sink, result.flogs);
  put(sink, "\n--- FLOGS END ---\n--- DFLOGS START ---");
  put_entry_list(sink, result.dflogs);
  put(sink, "\n--- DFLOGS END ---");
}

}  // namespace

std::string format_entry_list(const EntryList& entries) {
  ReportSink sink = make_sink(nullptr);
  put_entry_list(sink, entries);
  flush(sink);
  return std::move(sink.text);
}

std::string format_report(const ExtractionResult& result, ElapsedTime elapsed) {
  ReportSink sink = make_sink(nullptr);
  put_report(sink, result, elapsed);
  flush(sink);
  return std::move(sink.text);
}

void print_summary(ElapsedTime elapsed, const ExtractionResult& result) {
  print_out("Took: " + format_elapsed(elapsed) +
            "\nFLogs found: " + std::to_string(result.flogs.size()) +
            "\nDFLogs found: " + std::to_string(result.dflogs.size()) + "\n");
}

void write_report(ElapsedTime elapsed, const ExtractionResult& result) {
  print_out("\nWriting results to output.txt...\n");
  ReportSink sink = make_sink(nullptr);
  platform::OrError<platform::File> opened =
      platform::open_for_rewriting(platform::Path{std::string(report_name)});
  if (!opened.value) stop(report_location, "cannot create or empty \"output.txt\"", opened.error);
  sink.file = &*opened.value;
  put_report(sink, result, elapsed);
  flush(sink);
  if (auto error = platform::close_file(*opened.value)) {
    stop(report_location, "cannot write \"output.txt\"", error);
  }
}

}  // namespace flogscan
