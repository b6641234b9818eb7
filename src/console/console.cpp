#include "console/console.hpp"

#include "console/locations.hpp"
#include "console/stop.hpp"
#include "platform/platform.hpp"

namespace flogscan {

void print_out(std::string_view text) {
  if (auto error = platform::write_stream(platform::Stream::output, text)) {
    stop(standard_output_location, "cannot write to standard output", error);
  }
}

void print_err(std::string_view text) {
  // Nowhere is left to report a failure of standard error itself, so the status tells it.
  if (platform::write_stream(platform::Stream::error, text)) platform::exit_process(stop_status);
}

}  // namespace flogscan
