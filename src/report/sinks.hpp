// Where the report's bytes go: the report is put together once, piece by piece, into a sink,
// and the sink decides what becomes of the pieces. A text gathers them here (the report and
// entry list texts); the run's report file gathers them in a block that it writes to
// "output.txt". A new form of output is a new sink that satisfies `ReportSink`.
#pragma once

#include <concepts>
#include <string>
#include <string_view>

namespace flogscan {

// What a sink of the report is: `put(sink, piece)` takes the next piece, in order, and
// `has_failed(sink)` is true once pieces no longer reach where it sends them, so that the
// report stops putting them. Whatever a sink holds back is for its owner to finish (the file's
// last block, and the write's error), as the owner alone knows what becomes of a failure.
template <typename Sink>
concept ReportSink = requires(Sink& sink, const Sink& held, std::string_view piece) {
  put(sink, piece);
  { has_failed(held) } -> std::same_as<bool>;
};

// The pieces gathered into one text.
struct TextSink {
  std::string text;
};

inline void put(TextSink& sink, std::string_view piece) {
  sink.text += piece;
}

// A text takes every piece.
inline bool has_failed(const TextSink&) {
  return false;
}

static_assert(ReportSink<TextSink>);

}  // namespace flogscan
