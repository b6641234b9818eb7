/*
 * Builds the diagnostic of a failed run, sends it to standard error in a single write and ends the
 * process with the stop status. An ordinary stop assembles the line in a growing string, while the
 * out-of-memory stop fills a fixed array on the stack.
 */
#include "console/stop.hpp"

#include <algorithm>
#include <array>

namespace flogscan {

std::string stop_diagnostic(std::string_view location, std::string_view failure,
                            const std::optional<platform::OsError>& error) {
  std::string line = "flogscan: stopped at ";
  line += location;
  line += ": ";
  line += failure;
  // Without a system error the line ends right after `failure`; with code 2 it goes on with the
  // message and " (os error 2, kind ...)".
  if (error) {
    line += ": ";
    line += error->message;
    line += " (os error ";
    line += std::to_string(error->code);
    line += ", kind ";
    line += platform::error_kind_name(error->kind);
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

void stop_out_of_memory(std::string_view location) {
  // The fixed pieces take 21 + 16 = 37 bytes, which leaves 123 for the location.
  std::array<char, 160> line;
  char* at = line.data();
  char* const end = line.data() + line.size();
  for (std::string_view piece : {std::string_view("flogscan: stopped at "), location,
                                 std::string_view(": out of memory\n")}) {
    // Each piece is cut to the room left, so an overlong location loses its tail and the ending
    // instead of running past the array.
    at = std::copy_n(piece.begin(), std::min(piece.size(), static_cast<std::size_t>(end - at)), at);
  }
  // An exception leaving this block would skip the exit below.
  try {
    (void)platform::write_stream(
        platform::Stream::error,
        std::string_view(line.data(), static_cast<std::size_t>(at - line.data())));
  } catch (...) {
    // Even the console needed memory; the status still tells.
  }
  platform::exit_process(stop_status);
}

}  // namespace flogscan
