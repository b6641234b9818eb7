/*
 * Lays out the results as a short console summary and as a full report. One template makes the
 * report's pieces in order, and the sink passed to it decides whether they become a string or go
 * to a file, so the two forms cannot drift apart. Counts and sections follow the order of
 * marker_families. Each run of puts has to end with finish, which writes out what a file sink
 * still holds.
 */
#include "report/report.hpp"

#include <memory>
#include <string>
#include <vector>

#include "console/console.hpp"
#include "console/locations.hpp"
#include "console/stop.hpp"
#include "report/sinks.hpp"

namespace flogscan {

namespace {

constexpr std::string_view report_name = "output.txt";

// The entries of the list, each after a line feed.
template <typename Sink>
void put_entry_list(Sink& sink, const EntryList& entries) {
  for (const std::vector<Entry>& block : entries.blocks()) {
    for (const Entry& entry : block) {
      put(sink, "\n");
      put(sink, entry);
    }
  }
}

// The whole report, in order, into the sink: the INFO section with each family's count, then
// each family's section with its entries.
template <typename Sink>
void put_report(Sink& sink, const ExtractionResult& result, ElapsedTime elapsed) {
  put(sink, "--- INFO START ---");
  for (const MarkerFamily& family : marker_families) {
    put(sink, "\n");
    put(sink, family.name);
    put(sink, "s found: ");
    put(sink, std::to_string(result.list(family.kind).size()));
  }
  put(sink, "\nTime taken: ");
  put(sink, format_elapsed(elapsed));
  put(sink, "\n--- INFO END ---");
  for (const MarkerFamily& family : marker_families) {
    // Line feeds come before lines, not after them: the report ends right at the last " END ---",
    // and an empty list leaves its START and END lines adjacent.
    put(sink, "\n--- ");
    put(sink, family.section);
    put(sink, " START ---");
    put_entry_list(sink, result.list(family.kind));
    put(sink, "\n--- ");
    put(sink, family.section);
    put(sink, " END ---");
  }
}

}  // namespace

std::string format_entry_list(const EntryList& entries) {
  TextSink sink;
  put_entry_list(sink, entries);
  finish(sink);
  // A plain return would copy the text, since a member of a local is not moved implicitly.
  return std::move(sink.text);
}

std::string format_report(const ExtractionResult& result, ElapsedTime elapsed) {
  TextSink sink;
  put_report(sink, result, elapsed);
  finish(sink);
  return std::move(sink.text);
}

void print_summary(ElapsedTime elapsed, const ExtractionResult& result) {
  std::string summary = "Took: " + format_elapsed(elapsed);
  for (const MarkerFamily& family : marker_families) {
    summary += "\n";
    summary += family.name;
    summary += "s found: " + std::to_string(result.list(family.kind).size());
  }
  print_out(summary + "\n");
}

void write_report(ElapsedTime elapsed, const ExtractionResult& result) {
  print_out("\nWriting results to output.txt...\n");
  // The block is had before the file is emptied, so that no memory stop comes after it.
  std::unique_ptr<char[]> block = std::make_unique_for_overwrite<char[]>(FileSink::block_size);
  platform::OrError<platform::File> opened =
      platform::open_for_rewriting(platform::Path{std::string(report_name)});
  if (!opened.value) stop(report_location, "cannot create or empty \"output.txt\"", opened.error);
  FileSink sink{&*opened.value, std::move(block), 0};
  put_report(sink, result, elapsed);
  // The last, partly filled block reaches the file only here, so this comes before the close. The
  // close is checked as well, because a system may report a failed write only then.
  finish(sink);
  if (auto error = platform::close_file(*opened.value)) {
    stop(report_location, "cannot write \"output.txt\"", error);
  }
}

}  // namespace flogscan
