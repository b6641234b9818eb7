/*
 * Carries report pieces to the file through one block of fixed size. Pieces that do not fit its
 * room come to put_long, which empties the block before writing a long piece directly, so the
 * bytes keep their order.
 */
#include "report/sinks.hpp"

#include <algorithm>
#include <span>

#include "console/locations.hpp"
#include "console/stop.hpp"

namespace flogscan {

namespace {

// Writes `bytes` to the file; a failure closes the file and stops the run.
void write_all(platform::File& file, std::span<const char> bytes) {
  std::size_t written = 0;
  while (written < bytes.size()) {
    const platform::WriteResult write = platform::write_some(file, bytes.subspan(written));
    // Accepting nothing counts as a failure, or the loop would never end.
    if (write.error || write.accepted == 0) {
      const platform::OsError error = write.error.value_or(platform::write_zero_error());
      (void)platform::close_file(file);  // closed before the run stops
      stop(report_location, "cannot write \"output.txt\"", error);
    }
    written += static_cast<std::size_t>(write.accepted);
  }
}

}  // namespace

[[gnu::noinline]] void put_long(FileSink& sink, std::string_view piece) {
  if (piece.size() >= FileSink::direct_piece_size) {
    finish(sink);
    write_all(*sink.file, piece);
    return;
  }
  while (!piece.empty()) {
    // With 262100 of 262144 bytes used, a 100-byte piece gives 44 bytes now and 56 after the
    // flush. Flushing at once when full means there is room in each round.
    const std::size_t taken = std::min(FileSink::block_size - sink.used, piece.size());
    std::memcpy(sink.block.get() + sink.used, piece.data(), taken);
    sink.used += taken;
    piece.remove_prefix(taken);
    if (sink.used == FileSink::block_size) finish(sink);
  }
}

void finish(FileSink& sink) {
  write_all(*sink.file, std::span<const char>(sink.block.get(), sink.used));
  sink.used = 0;
}

}  // namespace flogscan
