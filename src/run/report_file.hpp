// The report file: "output.txt" in the working folder, replaced whole by each complete run, one
// run at a time.
#pragma once

#include "base/extraction.hpp"
#include "base/failure.hpp"
#include "platform/platform.hpp"
#include "report/elapsed.hpp"

namespace flogscan {

// How long a run waits for another run's report to be written before it gives up.
inline constexpr std::int64_t longest_report_wait = std::int64_t{60} * 1'000'000'000;

// Announces the report and writes it to "output.txt" in the working directory, replacing
// what was there. The file is opened without emptying it, taken from other runs by a lock
// that binds only runs of this program (waited for up to `longest_report_wait`, and done
// without where the file takes no lock), refused when it is the file `source` that was
// examined, and only then emptied and written; the lock goes when the file is closed. The
// report failure when the file cannot be created, locked in time, emptied or written, or is the
// examined file; the file is closed on every path.
Outcome<> write_report(ElapsedTime elapsed, const ExtractionResult& result,
                       const platform::FileIdentity& source);

}  // namespace flogscan
