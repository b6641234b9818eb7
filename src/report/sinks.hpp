// Where the report's bytes go: the report is put together once, piece by piece, into a sink,
// and the sink decides what becomes of the pieces. A text gathers them (the report and entry
// list texts); a file gathers them in a block and writes each full one ("output.txt"). A new
// form of output is a new sink with a `put` and a `finish` of its own.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace flogscan {

// The pieces gathered into one text.
struct TextSink {
  std::string text;
};

// Adds `piece` to the text.
inline void put(TextSink& sink, std::string_view piece) {
  sink.text += piece;
}

// Nothing is held back from a text.
inline void finish(TextSink&) {}

// The pieces gathered in a block that goes to `file` each time it is full: large enough that
// the writes cost little, small enough to stay in the processor's cache and to cost few page
// faults. A piece at least `direct_piece_size` long (a long entry) goes to the file where it
// lies: copying it would cost more than the one more write. The file stays open until `finish`.
struct FileSink {
  static constexpr std::size_t block_size = std::size_t{256} << 10;
  static constexpr std::size_t direct_piece_size = std::size_t{64} << 10;
  platform::File* file;
  std::unique_ptr<char[]> block;
  std::size_t used = 0;
};

// Adds `piece` to the file when it does not fit the block's room: block by block, or, when
// long, on its own. A failed write closes the file and stops the run.
void put_long(FileSink& sink, std::string_view piece);

// Adds `piece` to the file; most pieces are short and land in the block's room.
inline void put(FileSink& sink, std::string_view piece) {
  if (piece.size() < FileSink::block_size - sink.used) {
    std::memcpy(sink.block.get() + sink.used, piece.data(), piece.size());
    sink.used += piece.size();
    return;
  }
  put_long(sink, piece);
}

// Writes what the block holds. A failed write closes the file and stops the run.
void finish(FileSink& sink);

}  // namespace flogscan
