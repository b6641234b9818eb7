#include "report/report.hpp"

#include <string>

#include "report/sinks.hpp"

namespace flogscan {

std::string format_entry_list(const EntryList& entries) {
  TextSink sink;
  put_entry_list(sink, entries);
  return std::move(sink.text);
}

std::string format_report(const ExtractionResult& result, ElapsedTime elapsed) {
  TextSink sink;
  put_report(sink, result, elapsed);
  return std::move(sink.text);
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
