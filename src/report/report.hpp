// The run summary and the report's text: what a run prints at its end and what "output.txt"
// holds, put together here and written by the run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/extraction.hpp"
#include "report/elapsed.hpp"
#include "report/sinks.hpp"

namespace flogscan {

// Puts each entry of the list into `sink`, each after a line feed, until the sink fails.
template <ReportSink Sink>
void put_entry_list(Sink& sink, const EntryList& entries) {
  for (const std::vector<Entry>& block : entries.blocks()) {
    if (has_failed(sink)) return;
    for (const Entry& entry : block) {
      put(sink, "\n");
      put(sink, entry);
    }
  }
}

// Puts the whole report into `sink`, in order (the INFO section with each family's count, then
// each family's section with its entries), without holding it all; stops early once the sink
// has failed.
template <ReportSink Sink>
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
    put(sink, "\n--- ");
    put(sink, family.section);
    put(sink, " START ---");
    put_entry_list(sink, result.list(family.kind));
    put(sink, "\n--- ");
    put(sink, family.section);
    put(sink, " END ---");
  }
}

// Each entry of the list preceded by one line feed; empty for an empty list.
std::string format_entry_list(const EntryList& entries);

// The report's complete text: the bytes `put_report` puts into any sink.
std::string format_report(const ExtractionResult& result, ElapsedTime elapsed);

// The summary the console shows: the time taken and the two counts, one line each.
std::string summary_text(ElapsedTime elapsed, const ExtractionResult& result);

// The console's line before the report, written before "output.txt" is opened, so that it
// shows whether or not the report can then be written.
inline constexpr std::string_view report_notice = "\nWriting results to output.txt...\n";

}  // namespace flogscan
