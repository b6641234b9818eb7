/*
 * Hands each message to the platform's stream writer and turns a failed write into a failure made
 * from the system's error.
 */
#include "console/console.hpp"

#include "base/stop_names.hpp"
#include "platform/platform.hpp"

namespace flogscan {

Outcome<> print_out(std::string_view text) {
  platform::OrError<> written = platform::write_stream(platform::Stream::output, text);
  if (!written) {
    return stop_at(standard_output_stop, "cannot write to standard output",
                   std::move(written).error());
  }
  return {};
}

Outcome<> print_err(std::string_view text) {
  platform::OrError<> written = platform::write_stream(platform::Stream::error, text);
  // Location and text stay empty, since the stream that would show them is the one that failed.
  if (!written) return stop_at({}, {}, std::move(written).error());
  return {};
}

}  // namespace flogscan
