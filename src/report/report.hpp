// The run summary on the console and the report file "output.txt".
#pragma once

#include <string>
#include <vector>

#include "extraction.hpp"
#include "report/elapsed.hpp"

namespace flogscan {

// Each entry of the list preceded by one line feed; empty for an empty list.
std::string format_entry_list(const EntryList& entries);

// The report's complete text: the INFO section and both entry lists. `write_report` writes
// these same bytes piece by piece, without holding them all.
std::string format_report(const ExtractionResult& result, ElapsedTime elapsed);

// Prints the time taken and the two counts.
void print_summary(ElapsedTime elapsed, const ExtractionResult& result);

// Announces the report and writes it to "output.txt" in the working directory, replacing
// what was there. The entries' texts are the program's own, so the file may be anything,
// the target itself included. Stops the run when the file cannot be created or written.
void write_report(ElapsedTime elapsed, const ExtractionResult& result);

}  // namespace flogscan
