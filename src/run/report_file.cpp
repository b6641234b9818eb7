#include "run/report_file.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/stop_names.hpp"
#include "console/console.hpp"
#include "report/report.hpp"
#include "report/sinks.hpp"

namespace flogscan {

namespace {

constexpr std::string_view report_name = "output.txt";
constexpr std::string_view cannot_empty = "cannot create or empty \"output.txt\"";
constexpr std::string_view cannot_write = "cannot write \"output.txt\"";

// The report's pieces gathered in a block that goes to `file` each time it is full: large
// enough that the writes cost little, small enough to stay in the processor's cache and to cost
// few page faults. A piece at least `direct_piece_size` long (a long entry) goes to the file
// where it lies: copying it would cost more than the one more write. The first write that fails
// ends the writing: what comes after it is dropped, and `finish` gives its error.
struct FileSink {
  static constexpr std::size_t block_size = std::size_t{256} << 10;
  static constexpr std::size_t direct_piece_size = std::size_t{64} << 10;
  platform::File* file;
  std::unique_ptr<char[]> block;
  std::size_t used = 0;
  std::optional<platform::OsError> failure = {};
};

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

// Adds a piece that does not fit the block's room: block by block, or, when long, on its own.
// Kept out of line, so that the short pieces' path stays small where it is inlined.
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

// Most pieces are short and land in the block's room.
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

static_assert(ReportSink<FileSink>);

// Writes what the block holds; the error of the first write that failed, if one did.
platform::OrError<> finish(FileSink& sink) {
  write_block(sink);
  if (sink.failure) return pass_on(*sink.failure);
  return {};
}

// Takes the runs' lock of the report, waiting while another run holds it: pauses of 1 ms at
// first, doubled up to 50 ms, for `longest_report_wait` in all. A file that takes no lock
// is written without.
Outcome<> lock_against_other_runs(const platform::File& report) {
  std::int64_t waited = 0;
  std::int64_t pause = 1'000'000;
  for (;;) {
    switch (platform::try_lock_exclusive(report)) {
      case platform::LockState::taken:
      case platform::LockState::not_possible:
        return {};
      case platform::LockState::held_elsewhere:
        break;
    }
    if (waited >= longest_report_wait) {
      return stop_at(report_stop, std::string(cannot_empty) + ": another run is writing it");
    }
    platform::pause_for(pause);
    waited += pause;
    pause = std::min<std::int64_t>(pause * 2, 50'000'000);
  }
}

}  // namespace

Outcome<> write_report(ElapsedTime elapsed, const ExtractionResult& result,
                       const platform::FileIdentity& source) {
  if (Outcome<> printed = print_out(report_notice); !printed) return printed;
  // The block is had before the file is emptied, so that no memory stop comes after it.
  std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(FileSink::block_size);
  platform::OrError<platform::File> opened =
      platform::open_for_writing(platform::Path{std::string(report_name)});
  if (!opened) return stop_at(report_stop, std::string(cannot_empty), opened.error());
  platform::File& report = *opened;
  // A report written over the file it reports on would replace the file that was to be read
  // and never changed.
  platform::OrError<platform::FileIdentity> identity = platform::file_identity(report);
  if (!identity) return stop_at(report_stop, std::string(cannot_empty), identity.error());
  if (*identity == source) {
    return stop_at(report_stop, "\"output.txt\" is the file being examined");
  }
  if (Outcome<> locked = lock_against_other_runs(report); !locked) return locked;
  if (platform::OrError<> emptied = platform::empty_file(report); !emptied) {
    return stop_at(report_stop, std::string(cannot_empty), emptied.error());
  }
  FileSink sink{&report, std::move(block)};
  put_report(sink, result, elapsed);
  if (platform::OrError<> written = finish(sink); !written) {
    return stop_at(report_stop, std::string(cannot_write), written.error());
  }
  if (platform::OrError<> closed = platform::close_file(report); !closed) {
    return stop_at(report_stop, std::string(cannot_write), closed.error());
  }
  return {};
}

}  // namespace flogscan
