// The marker scanner: reads the target whole, finds every FLog and DFLog marker in it, copies
// out the text of each entry and prints a progress line per find.
#pragma once

#include <optional>

#include "base/extraction.hpp"
#include "base/failure.hpp"
#include "platform/platform.hpp"
#include "scan/scan.hpp"
#include "target_file/target_file.hpp"

namespace flogscan {

// What the extraction gives the run: the entries, and which file they were read from.
struct Extraction {
  ExtractionResult entries;
  platform::FileIdentity source;
};

// Reads the file `target_path` names and collects its entries, printing its progress on the way.
// The file's bytes are the program's own before the first progress line: the entries' texts
// are copied out and seen to begin with their markers, a mapped file whose writers are not
// wholly kept out is scanned a second time to the same finds, the file is checked for a change
// since it was opened, then unmapped and closed. The failure when the file cannot be opened or
// read, changed while it was read, or a line cannot be written; the file is let go on every path.
// The scan follows `plan_scan` unless a `plan` is given (tests give one, so that chunk edges fall
// where they choose).
Outcome<Extraction> extract_markers(TargetPath target_path,
                                    std::optional<ScanPlan> plan = std::nullopt);

}  // namespace flogscan
