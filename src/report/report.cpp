#include "report/report.hpp"

#include <memory>
#include <string>
#include <vector>

#include "report/sinks.hpp"

namespace flogscan {

namespace {

// The entries of the list, each after a line feed, until the sink fails.
template <typename Sink>
void put_entry_list(Sink& sink, const EntryList& entries) {
  for (const std::vector<Entry>& block : entries.blocks()) {
    if (has_failed(sink)) return;
    for (const Entry& entry : block) {
      put(sink, "\n");
      put(sink, entry);
    }
  }
}

// The whole report, in order, into the sink: the INFO section with each family's count, then
// each family's section with its entries.
template <typename Sink>
void put_report_into(Sink& sink, const ExtractionResult& result, ElapsedTime elapsed) {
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

}  // namespace

std::string format_entry_list(const EntryList& entries) {
  TextSink sink;
  put_entry_list(sink, entries);
  return std::move(sink.text);
}

std::string format_report(const ExtractionResult& result, ElapsedTime elapsed) {
  TextSink sink;
  put_report_into(sink, result, elapsed);
  return std::move(sink.text);
}

void put_report(FileSink& sink, const ExtractionResult& result, ElapsedTime elapsed) {
  put_report_into(sink, result, elapsed);
}

std::string summary_text(ElapsedTime elapsed, const ExtractionResult& result) {
  std::string summary = "Took: " + format_elapsed(elapsed);
  for (const MarkerFamily& family : marker_families) {
    summary += "\n";
    summary += family.name;
    summary += "s found: " + std::to_string(result.list(family.kind).size());
  }
  return summary + "\n";
}

}  // namespace flogscan
