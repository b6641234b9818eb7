// The rules of the extraction, followed literally, beside the program's own: the scan text
// is the bytes below 0x80; every position p with p + 7 < n is visited, FLog tested before
// DFLog; an entry runs from its marker to the first NUL at or after it, or to the end of the
// text when none follows; the percentage is p / n * 100 in doubles, rounded half away from
// zero.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "run/extractor.hpp"

namespace reference {

// What an extraction shows: its console lines, from "Parsing bytes..." to "Bytes processed: {n}",
// and the texts of its entries.
struct Extraction {
  std::string console;
  std::vector<std::string> flogs;
  std::vector<std::string> dflogs;
  bool operator==(const Extraction&) const = default;
};

// The console text, then each entry in angle brackets: for failure messages.
std::ostream& operator<<(std::ostream& out, const Extraction& extraction);

// The percentage of `position` in a scan text of `length` characters, by the rule above.
std::uint64_t rounded_percentage(std::uint64_t position, std::uint64_t length);

// The scan of `content` by the rules.
Extraction extract(std::span<const unsigned char> content);

// What the program's scan of `content` showed, and the result it returned.
struct ProgramExtraction {
  Extraction shown;
  flogscan::ExtractionResult result;
};

// `extract_markers` on a copy of `content` through the fake platform, the bytes shared out as
// `plan` says or, without one, as a run would share them. The fake is reset first (its way of
// exiting kept), and the file's content lies in it until its next reset.
ProgramExtraction program_extraction(std::span<const unsigned char> content,
                                     std::optional<flogscan::ScanPlan> plan);

// A plan's short description, for failure messages.
std::string plan_name(const std::optional<flogscan::ScanPlan>& plan);

}  // namespace reference
