#include "run/report_file.hpp"

#include <algorithm>
#include <memory>
#include <string>

#include "base/locations.hpp"
#include "console/console.hpp"
#include "report/report.hpp"
#include "report/sinks.hpp"

namespace flogscan {

namespace {

constexpr std::string_view report_name = "output.txt";
constexpr std::string_view cannot_empty = "cannot create or empty \"output.txt\"";
constexpr std::string_view cannot_write = "cannot write \"output.txt\"";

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
      return failure(report_location, std::string(cannot_empty) + ": another run is writing it");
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
  if (!opened) return failure(report_location, std::string(cannot_empty), opened.error());
  platform::File& report = *opened;
  // A report written over the file it reports on would replace the file that was to be read
  // and never changed.
  platform::OrError<platform::FileIdentity> identity = platform::file_identity(report);
  if (!identity) return failure(report_location, std::string(cannot_empty), identity.error());
  if (*identity == source) {
    return failure(report_location, "\"output.txt\" is the file being examined");
  }
  if (Outcome<> locked = lock_against_other_runs(report); !locked) return locked;
  if (platform::OrError<> emptied = platform::empty_file(report); !emptied) {
    return failure(report_location, std::string(cannot_empty), emptied.error());
  }
  FileSink sink{&report, std::move(block)};
  put_report(sink, result, elapsed);
  if (platform::OrError<> written = finish(sink); !written) {
    return failure(report_location, std::string(cannot_write), written.error());
  }
  if (platform::OrError<> closed = platform::close_file(report); !closed) {
    return failure(report_location, std::string(cannot_write), closed.error());
  }
  return {};
}

}  // namespace flogscan
