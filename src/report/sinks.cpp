#include "report/sinks.hpp"

#include <algorithm>
#include <span>

namespace flogscan {

namespace {

// Writes `bytes` to the file, unless an earlier write failed; a failure is kept in the sink.
void write_all(FileSink& sink, std::span<const char> bytes) {
  std::size_t written = 0;
  while (!sink.failure && written < bytes.size()) {
    platform::OrError<std::uint64_t> write =
        platform::write_some(*sink.file, bytes.subspan(written));
    if (!write) {
      sink.failure = write.error();
    } else if (*write == 0) {
      sink.failure = platform::write_zero_error();
    } else {
      written += static_cast<std::size_t>(*write);
    }
  }
}

// Writes what the block holds and empties it.
void write_block(FileSink& sink) {
  write_all(sink, std::span<const char>(sink.block.get(), sink.used));
  sink.used = 0;
}

}  // namespace

[[gnu::noinline]] void put_long(FileSink& sink, std::string_view piece) {
  if (piece.size() >= FileSink::direct_piece_size) {
    write_block(sink);
    write_all(sink, piece);
    return;
  }
  while (!piece.empty()) {
    const std::size_t taken = std::min(FileSink::block_size - sink.used, piece.size());
    std::memcpy(sink.block.get() + sink.used, piece.data(), taken);
    sink.used += taken;
    piece.remove_prefix(taken);
    if (sink.used == FileSink::block_size) write_block(sink);
  }
}

platform::OrError<> finish(FileSink& sink) {
  write_block(sink);
  if (sink.failure) return failed(*sink.failure);
  return {};
}

}  // namespace flogscan
