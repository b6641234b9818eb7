// The report file: "output.txt" in the working folder, replaced whole by each complete run.
#pragma once

#include "base/failure.hpp"
#include "extraction.hpp"
#include "report/elapsed.hpp"

namespace flogscan {

// Announces the report and writes it to "output.txt" in the working directory, replacing
// what was there. The entries' texts are the program's own, so the file may be anything.
// The report failure when the file cannot be created, emptied or written; the file is closed
// on every path.
Outcome<> write_report(ElapsedTime elapsed, const ExtractionResult& result);

}  // namespace flogscan
