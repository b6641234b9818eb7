/*
 * Aborts when marker extraction under some scan plan differs from a simple one-pass reference.
 * check_scan sets the content, has reference_scan work out the expected entries and console text
 * once, then runs extract_markers for each plan and compares console, flogs and dflogs in that
 * order. The reference knows nothing of chunks, workers or vector widths, so a result that depends
 * on them shows as a difference. Content and output are shared state outside this code: the
 * content is set before the first run, the output cleared before each.
 */
#include "scanner_check.hpp"

#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_platform.hpp"
#include "utils/extractor.hpp"

namespace fuzz {

namespace {

struct Expected {
  std::vector<std::string> flogs;
  std::vector<std::string> dflogs;
  std::string console;
};

// Near the end of the text compare() sees fewer characters than the marker has and reports a
// mismatch; `at` must not exceed the text's size, or it throws.
bool text_at(const std::string& text, std::size_t at, const char* marker) {
  return text.compare(at, std::strlen(marker), marker) == 0;
}

Expected reference_scan(std::span<const std::uint8_t> content) {
  std::string text;
  for (std::uint8_t byte : content) {
    // Dropping these bytes joins what they separated: "[FL", 0xFF, "og::a" holds a marker at 0.
    // Positions and n count the kept characters, not file bytes.
    if (byte < 0x80) text += static_cast<char>(byte);
  }
  const std::uint64_t n = text.size();
  Expected expected;
  expected.console = "Parsing bytes...\nProcessing bytes to find FastLogs...\n";
  // Adding to p instead of subtracting from n keeps a text shorter than 7 from wrapping. A bare
  // "[FLog::" of 7 characters is not found, since 0 + 7 < 7 is false.
  for (std::uint64_t p = 0; p + 7 < n; ++p) {
    if (text[p] != '[') continue;  // saves the comparisons, which the engine traces
    std::vector<std::string>* list = nullptr;
    const char* name = nullptr;
    if (text_at(text, p, "[FLog::")) {
      list = &expected.flogs;
      name = "FLog";
    } else if (text_at(text, p, "[DFLog::")) {
      list = &expected.dflogs;
      name = "DFLog";
    }
    if (list == nullptr) continue;
    expected.console.append("Found ").append(name).append(" starting at byte: ");
    expected.console.append(std::to_string(p)).append(" (");
    expected.console.append(std::to_string(rounded_percentage(p, n))).append("% read)\n");
    // p still advances by one after a find, so entries may overlap: "[FLog::[FLog::a" gives the
    // whole text and then "[FLog::a".
    std::size_t end = p;
    while (end < n && text[end] != '\0') ++end;
    list->push_back(text.substr(p, end - p));
  }
  expected.console += "Bytes processed: " + std::to_string(n) + "\n";
  return expected;
}

// The brackets show where an entry ends, as it may itself contain newlines.
std::string joined(const std::vector<std::string>& entries) {
  std::string all;
  for (const std::string& entry : entries) all += "<" + entry + ">\n";
  return all;
}

// The texts of entries that lie in `content`.
std::vector<std::string> texts(std::span<const std::uint8_t> content,
                               const std::vector<flogscan::Entry>& entries) {
  std::vector<std::string> all;
  for (const flogscan::Entry& entry : entries) all.push_back(flogscan::entry_text(content, entry));
  return all;
}

// The first line where two console texts part, with its number.
std::string first_difference(const std::string& expected, const std::string& got) {
  std::size_t line = 1;
  std::size_t start = 0;
  for (std::size_t at = 0; at < expected.size() && at < got.size(); ++at) {
    if (expected[at] != got[at]) break;
    if (expected[at] == '\n') ++line, start = at + 1;
  }
  const auto line_of = [&](const std::string& text) {
    return start < text.size() ? text.substr(start, text.find('\n', start) - start) : "(end)";
  };
  return "line " + std::to_string(line) + ": expected " + line_of(expected) + ", got " +
         line_of(got);
}

}  // namespace

// `length` must not be zero. 1 of 8 is 12.5, whose fraction reaches 0.5, so it gives 13.
std::uint64_t rounded_percentage(std::uint64_t position, std::uint64_t length) {
  const double share = static_cast<double>(position) / static_cast<double>(length) * 100.0;
  const double whole = std::floor(share);
  return static_cast<std::uint64_t>(share - whole >= 0.5 ? whole + 1.0 : whole);
}

void check_scan(std::span<const std::uint8_t> content) {
  set_file_content(content);
  const Expected expected = reference_scan(content);
  // The run's own plan, then chunk edges everywhere, taken by one worker and by several, and
  // every vector unit this processor has.
  std::vector<std::optional<flogscan::ScanPlan>> plans{std::nullopt};
  const flogscan::VectorWidth widest = flogscan::vector_widths().back();
  // A large content gets proportionally larger chunks, a few hundred at most, still of odd
  // sizes.
  const std::size_t spread = content.size() / 128;
  const std::pair<std::size_t, std::size_t> splits[] = {{1, 1}, {3, 1}, {2, 3}, {3, 16}, {5, 61}};
  for (const auto& [workers, chunk] : splits) {
    plans.push_back(flogscan::ScanPlan{workers, chunk + spread, widest});
  }
  for (flogscan::VectorWidth width : flogscan::vector_widths()) {
    plans.push_back(flogscan::ScanPlan{2, 29, width});
  }
  for (const std::optional<flogscan::ScanPlan>& plan : plans) {
    clear_output();
    const flogscan::ExtractionResult result = flogscan::extract_markers({"fuzzed file"}, plan);
    const std::string how = plan ? " (" + std::to_string(plan->workers) + " workers, chunks of " +
                                       std::to_string(plan->chunk_bytes) + ", width " +
                                       std::to_string(static_cast<int>(plan->width)) + ")"
                                 : std::string(" (the run's plan)");
    // The details are put together only for a failure: they cost more than the scan.
    if (output() != expected.console) {
      fail("console lines" + how, first_difference(expected.console, output()));
    }
    const std::vector<std::string> flogs = texts(content, result.flogs);
    if (flogs != expected.flogs) {
      fail("flogs" + how, "expected:\n" + joined(expected.flogs) + "got:\n" + joined(flogs));
    }
    const std::vector<std::string> dflogs = texts(content, result.dflogs);
    if (dflogs != expected.dflogs) {
      fail("dflogs" + how, "expected:\n" + joined(expected.dflogs) + "got:\n" + joined(dflogs));
    }
  }
}

}  // namespace fuzz
