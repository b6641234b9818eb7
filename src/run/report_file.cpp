#include "run/report_file.hpp"

#include <memory>
#include <string>

#include "base/locations.hpp"
#include "console/console.hpp"
#include "platform/platform.hpp"
#include "report/report.hpp"
#include "report/sinks.hpp"

namespace flogscan {

namespace {

constexpr std::string_view report_name = "output.txt";
constexpr std::string_view cannot_write = "cannot write \"output.txt\"";

}  // namespace

Outcome<> write_report(ElapsedTime elapsed, const ExtractionResult& result) {
  if (Outcome<> printed = print_out(report_notice); !printed) return printed;
  // The block is had before the file is emptied, so that no memory stop comes after it.
  std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(FileSink::block_size);
  platform::OrError<platform::File> opened =
      platform::open_for_rewriting(platform::Path{std::string(report_name)});
  if (!opened) {
    return failure(report_location, "cannot create or empty \"output.txt\"", opened.error());
  }
  FileSink sink{&*opened, std::move(block)};
  put_report(sink, result, elapsed);
  if (platform::OrError<> written = finish(sink); !written) {
    return failure(report_location, std::string(cannot_write), written.error());
  }
  if (platform::OrError<> closed = platform::close_file(*opened); !closed) {
    return failure(report_location, std::string(cannot_write), closed.error());
  }
  return {};
}

}  // namespace flogscan
