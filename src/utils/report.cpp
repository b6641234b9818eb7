/*
 * Formats the outcome of a scan as a short console summary and as the full text of output.txt. The
 * report is composed in memory before the file is opened, because opening empties it, and is then
 * written piece by piece. A failure to open, write or close ends the run through `stop`, with one
 * shared location.
 */
#include "utils/report.hpp"

#include "utils/console.hpp"
#include "utils/stop.hpp"

namespace flogscan {

namespace {
constexpr std::string_view report_location = "src/main line 62, column 8";
constexpr std::string_view report_name = "output.txt";
}  // namespace

// The first pass sums the sizes so that the text is allocated once: "a" and "bc" need 2 + 3 = 5
// characters.
std::string format_entry_list(const std::vector<std::string>& entries) {
  std::size_t size = 0;
  for (const std::string& entry : entries) size += entry.size() + 1;
  std::string text;
  text.reserve(size);
  for (const std::string& entry : entries) {
    text += '\n';
    text += entry;
  }
  return text;
}

std::string format_report(const std::vector<std::string>& flogs,
                          const std::vector<std::string>& dflogs, ElapsedTime elapsed) {
  std::string text = "--- INFO START ---\nFLogs found: ";
  text += std::to_string(flogs.size());
  text += "\nDFLogs found: ";
  text += std::to_string(dflogs.size());
  text += "\nTime taken: ";
  text += format_elapsed(elapsed);
  // The heading has no line feed of its own, since each entry brings one; with no entries the end
  // line follows directly.
  text += "\n--- INFO END ---\n--- FLOGS START ---";
  text += format_entry_list(flogs);
  text += "\n--- FLOGS END ---\n--- DFLOGS START ---";
  text += format_entry_list(dflogs);
  text += "\n--- DFLOGS END ---";
  return text;
}

void print_summary(ElapsedTime elapsed, const ExtractionResult& result) {
  print_out("Took: " + format_elapsed(elapsed) +
            "\nFLogs found: " + std::to_string(result.flogs.size()) +
            "\nDFLogs found: " + std::to_string(result.dflogs.size()) + "\n");
}

void write_report(ElapsedTime elapsed, const ExtractionResult& result) {
  print_out("\nWriting results to output.txt...\n");
  const std::string report = format_report(result.flogs, result.dflogs, elapsed);
  platform::FileOrError opened =
      platform::open_for_rewriting(platform::Path{std::string(report_name)});
  if (!opened.file) stop(report_location, "cannot create or empty \"output.txt\"", opened.error);
  platform::File& file = *opened.file;
  std::size_t written = 0;
  // A write may accept only part of what it is offered, so the next one starts at the first byte
  // not yet accepted.
  while (written < report.size()) {
    const platform::WriteResult write =
        platform::write_some(file, std::span<const char>(report).subspan(written));
    // Zero accepted bytes without an error would repeat forever, so that counts as a failure too.
    if (write.error || write.accepted == 0) {
      std::optional<platform::OsError> error = write.error;
      (void)platform::close_file(file);  // closed before the run stops
      if (!error) error = platform::OsError{0, "write zero", "the system accepted no bytes"};
      stop(report_location, "cannot write \"output.txt\"", error);
    }
    written += static_cast<std::size_t>(write.accepted);
  }
  // Some systems report a failed write only on closing, so the report counts as written only after
  // this.
  if (auto error = platform::close_file(file)) {
    stop(report_location, "cannot write \"output.txt\"", error);
  }
}

}  // namespace flogscan
