// Where the report's bytes go: the report is put together once, piece by piece, into a sink,
// and the sink decides what becomes of the pieces. A text gathers them (the report and entry
// list texts); a file gathers them in a block and writes each full one ("output.txt"). A new
// form of output is a new sink with a `put` of its own, and a `finish` where it holds pieces
// back.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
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

// A text takes every piece.
inline bool has_failed(const TextSink&) {
  return false;
}

// The pieces gathered in a block that goes to `file` each time it is full: large enough that
// the writes cost little, small enough to stay in the processor's cache and to cost few page
// faults. A piece at least `direct_piece_size` long (a long entry) goes to the file where it
// lies: copying it would cost more than the one more write. The first write that fails ends
// the writing: what comes after it is dropped, and `finish` gives its error.
struct FileSink {
  static constexpr std::size_t block_size = std::size_t{256} << 10;
  static constexpr std::size_t direct_piece_size = std::size_t{64} << 10;
  platform::File* file;
  std::unique_ptr<char[]> block;
  std::size_t used = 0;
  std::optional<platform::OsError> failure = {};
};

// Adds `piece` to the file when it does not fit the block's room: block by block, or, when
// long, on its own.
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

// Whether a write to the file failed, so that nothing more will reach it.
inline bool has_failed(const FileSink& sink) {
  return sink.failure.has_value();
}

// Writes what the block holds; the error of the first write that failed, if one did.
platform::OrError<> finish(FileSink& sink);

}  // namespace flogscan
