// The run summary on the console and the report file "output.txt".
#pragma once

#include <string>
#include <vector>

#include "utils/elapsed.hpp"
#include "utils/extractor.hpp"

namespace flogscan {

// Each entry of the list preceded by one line feed; empty for an empty list.
std::string format_entry_list(const std::vector<std::string>& entries);

// The report's complete text: the INFO section and both entry lists.
std::string format_report(const std::vector<std::string>& flogs,
                          const std::vector<std::string>& dflogs, ElapsedTime elapsed);

// Prints the time taken and the two counts.
void print_summary(ElapsedTime elapsed, const ExtractionResult& result);

// Announces the report and writes it to "output.txt" in the working directory, replacing
// what was there. Stops the run when the file cannot be created or written.
void write_report(ElapsedTime elapsed, const ExtractionResult& result);

}  // namespace flogscan
