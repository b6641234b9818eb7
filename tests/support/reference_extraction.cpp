/*
 * Extracts markers in two ways whose results can be compared directly: by a plain walk over the
 * filtered text, and by running the program's own extraction on the fake platform. Both fill the
 * same console text and entry lists, so a test can check them for equality and print either one on
 * failure.
 */
#include "reference_extraction.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fake_platform.hpp"

namespace reference {

std::ostream& operator<<(std::ostream& out, const Extraction& extraction) {
  out << extraction.console;
  for (const std::string& entry : extraction.flogs) out << "flog <" << entry << ">\n";
  for (const std::string& entry : extraction.dflogs) out << "dflog <" << entry << ">\n";
  return out;
}

// `length` must not be 0. Position 1 of 8 is 12.5, whose remainder of 0.5 rounds it up to 13.
std::uint64_t rounded_percentage(std::uint64_t position, std::uint64_t length) {
  const double share = static_cast<double>(position) / static_cast<double>(length) * 100.0;
  const double whole = std::floor(share);
  return static_cast<std::uint64_t>(share - whole >= 0.5 ? whole + 1.0 : whole);
}

Extraction extract(std::span<const unsigned char> content) {
  std::string text;
  for (unsigned char byte : content) {
    if (byte < 0x80) text += static_cast<char>(byte);
  }
  const std::uint64_t n = text.size();
  const auto marker_at = [&](std::uint64_t p, std::string_view marker) {
    // `p` must not exceed the text's size, or `compare` throws. A marker cut short by the end of
    // the text compares unequal.
    return text.compare(p, marker.size(), marker) == 0;
  };
  Extraction expected;
  expected.console = "Parsing bytes...\nProcessing bytes to find FastLogs...\n";
  // Adding to `p` rather than subtracting from the unsigned `n` keeps short texts from wrapping
  // round: 7 characters give no position, 8 give position 0 alone.
  for (std::uint64_t p = 0; p + 7 < n; ++p) {
    // Saves the comparisons, which a fuzzing engine traces.
    if (text[p] != '[') continue;
    const bool flog = marker_at(p, "[FLog::");
    if (!flog && !marker_at(p, "[DFLog::")) continue;
    expected.console += flog ? "Found FLog" : "Found DFLog";
    expected.console += " starting at byte: " + std::to_string(p) + " (" +
                        std::to_string(rounded_percentage(p, n)) + "% read)\n";
    // `p` does not skip past the entry, so entries may overlap: "[FLog::a[FLog::b" gives the whole
    // text and then "[FLog::b".
    std::uint64_t end = p;
    while (end < n && text[end] != '\0') ++end;
    (flog ? expected.flogs : expected.dflogs).push_back(text.substr(p, end - p));
  }
  expected.console += "Bytes processed: " + std::to_string(n) + "\n";
  return expected;
}

ProgramExtraction program_extraction(std::span<const unsigned char> content,
                                     std::optional<flogscan::ScanPlan> plan) {
  // Read before the reset, which would otherwise put back the default way of exiting.
  const fake::OnExit on_exit = fake::state().on_exit;
  fake::reset(on_exit);
  fake::state().file_content.emplace(content.begin(), content.end());
  flogscan::Outcome<flogscan::Extraction> extracted =
      flogscan::extract_markers({{"target.exe"}, "\"target.exe\""}, plan);
  if (!extracted) {
    // The fake gives every input it holds whole: no extraction of it may fail.
    const std::string line = flogscan::diagnostic(extracted.error());
    std::fprintf(stderr, "%s", line.c_str());
    std::abort();
  }
  ProgramExtraction program{{}, std::move(extracted->entries)};
  program.shown.console = std::move(fake::state().output);
  // The entries' texts are the program's own: the fake's bytes may go.
  fake::state().file_content->assign(content.size(), 0xEE);
  // The texts are copied only after the file's bytes were overwritten, so an entry still pointing
  // into them would show 0xEE and differ from the reference.
  for (const flogscan::Entry& entry : program.result.flogs())
    program.shown.flogs.emplace_back(entry);
  for (const flogscan::Entry& entry : program.result.dflogs())
    program.shown.dflogs.emplace_back(entry);
  return program;
}

std::string plan_name(const std::optional<flogscan::ScanPlan>& plan) {
  if (!plan) return "the run's plan";
  return std::to_string(plan->workers) + " workers, chunks of " +
         std::to_string(plan->chunk_bytes) + ", width " +
         std::to_string(static_cast<int>(plan->width));
}

}  // namespace reference
