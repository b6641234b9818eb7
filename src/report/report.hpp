// The run summary on the console and the report file "output.txt".
#pragma once

#include <span>
#include <string>
#include <vector>

#include "report/elapsed.hpp"
#include "scan/extractor.hpp"

namespace flogscan {

// Each entry of the list, its text taken from `content`, preceded by one line feed; empty for
// an empty list.
std::string format_entry_list(std::span<const unsigned char> content,
                              const std::vector<Entry>& entries);

// The report's complete text: the INFO section and both entry lists. `write_report` writes
// these same bytes piece by piece, without holding them all.
std::string format_report(std::span<const unsigned char> content, const std::vector<Entry>& flogs,
                          const std::vector<Entry>& dflogs, ElapsedTime elapsed);

// Prints the time taken and the two counts.
void print_summary(ElapsedTime elapsed, const ExtractionResult& result);

// Announces the report and writes it to "output.txt" in the working directory, replacing
// what was there. The entries' bytes come from the result's gathered text and beyond it
// straight from the file's content, a block at a time, so the report needs no memory of its
// own size; only when "output.txt" is the target
// itself is its content copied first, as emptying the file takes it away. Stops the run when
// the file cannot be created or written, and with the read failure when the target changed
// since it was opened: before "output.txt" is touched, and once more after it is written when
// any of it came from the file's mapped view then rather than from the text gathered before.
void write_report(ElapsedTime elapsed, ExtractionResult& result);

}  // namespace flogscan
