// The marker scanner on arbitrary file content, against a plain reading of its rules: the
// scan text is the bytes below 0x80; every position p with p + 7 < n is visited, FLog tested
// before DFLog; an entry runs from its marker to the first NUL at or after it, or to the end
// of the text when none follows; the percentage is p / n * 100 in doubles, rounded half away
// from zero.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_platform.hpp"
#include "utils/extractor.hpp"

namespace {

struct Expected {
  std::vector<std::string> flogs;
  std::vector<std::string> dflogs;
  std::string console;
};

std::uint64_t rounded_percentage(std::uint64_t position, std::uint64_t length) {
  const double share = static_cast<double>(position) / static_cast<double>(length) * 100.0;
  const double whole = std::floor(share);
  return static_cast<std::uint64_t>(share - whole >= 0.5 ? whole + 1.0 : whole);
}

bool text_at(const std::string& text, std::size_t at, const char* marker) {
  return text.compare(at, std::strlen(marker), marker) == 0;
}

Expected reference_scan(const std::uint8_t* data, std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] < 0x80) text += static_cast<char>(data[i]);
  }
  const std::uint64_t n = text.size();
  Expected expected;
  expected.console = "Parsing bytes...\nProcessing bytes to find FastLogs...\n";
  for (std::uint64_t p = 0; p + 7 < n; ++p) {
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
    expected.console += std::string("Found ") + name + " starting at byte: " + std::to_string(p) +
                        " (" + std::to_string(rounded_percentage(p, n)) + "% read)\n";
    std::size_t end = p;
    while (end < n && text[end] != '\0') ++end;
    list->push_back(text.substr(p, end - p));
  }
  expected.console += "Bytes processed: " + std::to_string(n) + "\n";
  return expected;
}

std::string joined(const std::vector<std::string>& entries) {
  std::string all;
  for (const std::string& entry : entries) all += "<" + entry + ">\n";
  return all;
}

// The first 16 bytes read as a position and a length, so the rounding meets magnitudes
// that no fuzzed file reaches.
void check_percentage_of_large_values(const std::uint8_t* data, std::size_t size) {
  if (size < 16) return;
  std::uint64_t position;
  std::uint64_t length;
  std::memcpy(&position, data, 8);
  std::memcpy(&length, data + 8, 8);
  if (length == 0) return;
  position %= length;
  const std::uint64_t percent = flogscan::read_percentage(position, length);
  fuzz::require(percent == rounded_percentage(position, length) && percent <= 100,
                "percentage of a large position",
                std::to_string(position) + " of " + std::to_string(length) + " gave " +
                    std::to_string(percent));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::set_file_content({data, size});
  fuzz::clear_output();
  const flogscan::ExtractionResult result = flogscan::extract_markers({"fuzzed file"});
  const Expected expected = reference_scan(data, size);
  fuzz::require(fuzz::output() == expected.console, "console lines",
                "expected:\n" + expected.console + "got:\n" + fuzz::output());
  fuzz::require(result.flogs == expected.flogs, "flogs",
                "expected:\n" + joined(expected.flogs) + "got:\n" + joined(result.flogs));
  fuzz::require(result.dflogs == expected.dflogs, "dflogs",
                "expected:\n" + joined(expected.dflogs) + "got:\n" + joined(result.dflogs));
  check_percentage_of_large_values(data, size);
  return 0;
}
