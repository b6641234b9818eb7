/*
 * Ends the run on a failure: one diagnostic line goes to the error stream, then the process exits
 * with the stop status.
 */
#include "utils/stop.hpp"

namespace flogscan {

std::string stop_diagnostic(std::string_view location, std::string_view failure,
                            const std::optional<platform::OsError>& error) {
  std::string line = "flogscan: stopped at ";
  line += location;
  line += ": ";
  line += failure;
  // Without a system error the line ends after the failure text; with one it gains a tail such as
  // ": denied (os error 5, kind access)".
  if (error) {
    line += ": ";
    line += error->message;
    line += " (os error ";
    line += std::to_string(error->code);
    line += ", kind ";
    line += error->kind;
    line += ")";
  }
  line += '\n';
  return line;
}

void stop(std::string_view location, std::string_view failure,
          const std::optional<platform::OsError>& error) {
  // Whether the diagnostic got out or not, the status is the stop's.
  (void)platform::write_stream(platform::Stream::error, stop_diagnostic(location, failure, error));
  platform::exit_process(stop_status);
}

}  // namespace flogscan
