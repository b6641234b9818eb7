#include "report/report.hpp"

#include <algorithm>

#include "console/console.hpp"
#include "console/locations.hpp"
#include "console/stop.hpp"

namespace flogscan {

namespace {

constexpr std::string_view report_name = "output.txt";

// The report's bytes gather here and, when `file` is set, go out each time a block is full;
// without a file they all stay, to make the whole text.
struct ReportSink {
  std::string pending;
  platform::File* file = nullptr;
};

// Bytes gathered before they are offered to the file: large enough that the writes cost
// little, small enough to stay in the processor's cache and to cost few page faults.
constexpr std::size_t block_size = std::size_t{256} << 10;
// A piece at least this long (a long entry) goes to the file where it lies: copying it would
// cost more than the one more write.
constexpr std::size_t direct_piece_size = std::size_t{64} << 10;

// Writes `bytes` to the file; a failure closes the file and stops the run.
void write_all(platform::File& file, std::span<const char> bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const platform::WriteResult write = platform::write_some(file, bytes.subspan(written));
    if (write.error || write.accepted == 0) {
      std::optional<platform::OsError> error = write.error;
      (void)platform::close_file(file);  // closed before the run stops
      if (!error) {
        error =
            platform::OsError{0, platform::ErrorKind::write_zero, "the system accepted no bytes"};
      }
      stop(report_location, "cannot write \"output.txt\"", error);
    }
    written += static_cast<std::size_t>(write.accepted);
  }
}

// Writes the gathered bytes to the file.
void flush(ReportSink& sink) {
  write_all(*sink.file, sink.pending);
  sink.pending.clear();
}

// Adds `piece` to the report; a long piece goes to the file as it is.
void put(ReportSink& sink, std::string_view piece) {
  if (sink.file == nullptr) {
    sink.pending += piece;
    return;
  }
  if (piece.size() >= direct_piece_size) {
    flush(sink);
    write_all(*sink.file, piece);
    return;
  }
  while (!piece.empty()) {
    const std::size_t room = block_size - sink.pending.size();
    const std::size_t taken = std::min(room, piece.size());
    sink.pending += piece.substr(0, taken);
    piece.remove_prefix(taken);
    if (sink.pending.size() == block_size) flush(sink);
  }
}

// The entries of the list, each after a line feed.
void put_entry_list(ReportSink& sink, const EntryList& entries) {
  for (const Entry& entry : entries) {
    put(sink, "\n");
    put(sink, entry);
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
  ReportSink sink;
  put_entry_list(sink, entries);
  return std::move(sink.pending);
}

std::string format_report(const ExtractionResult& result, ElapsedTime elapsed) {
  ReportSink sink;
  put_report(sink, result, elapsed);
  return std::move(sink.pending);
}

void print_summary(ElapsedTime elapsed, const ExtractionResult& result) {
  print_out("Took: " + format_elapsed(elapsed) +
            "\nFLogs found: " + std::to_string(result.flogs.size()) +
            "\nDFLogs found: " + std::to_string(result.dflogs.size()) + "\n");
}

void write_report(ElapsedTime elapsed, const ExtractionResult& result) {
  print_out("\nWriting results to output.txt...\n");
  ReportSink sink;
  sink.pending.reserve(block_size);
  platform::FileOrError opened =
      platform::open_for_rewriting(platform::Path{std::string(report_name)});
  if (!opened.file) stop(report_location, "cannot create or empty \"output.txt\"", opened.error);
  sink.file = &*opened.file;
  put_report(sink, result, elapsed);
  flush(sink);
  if (auto error = platform::close_file(*opened.file)) {
    stop(report_location, "cannot write \"output.txt\"", error);
  }
}

}  // namespace flogscan
