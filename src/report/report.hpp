// The run summary and the report's text: what a run prints at its end and what "output.txt"
// holds, put together here and written by the run.
#pragma once

#include <string>
#include <vector>

#include "base/extraction.hpp"
#include "report/elapsed.hpp"
#include "report/sinks.hpp"

namespace flogscan {

// Each entry of the list preceded by one line feed; empty for an empty list.
std::string format_entry_list(const EntryList& entries);

// The report's complete text: the INFO section and both entry lists. `put_report` puts these
// same bytes into a file piece by piece, without holding them all.
std::string format_report(const ExtractionResult& result, ElapsedTime elapsed);

// Puts the report into `sink`, in order; stops early once the sink has failed.
void put_report(FileSink& sink, const ExtractionResult& result, ElapsedTime elapsed);

// The summary the console shows: the time taken and the two counts, one line each.
std::string summary_text(ElapsedTime elapsed, const ExtractionResult& result);

// The notice that announces the report.
inline constexpr std::string_view report_notice = "\nWriting results to output.txt...\n";

}  // namespace flogscan
