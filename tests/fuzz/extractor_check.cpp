#include "extractor_check.hpp"

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_platform.hpp"
#include "properties.hpp"
#include "reference_extraction.hpp"

namespace fuzz {

namespace {

std::string joined(const std::vector<std::string>& entries) {
  std::string all;
  for (const std::string& entry : entries) all += "<" + entry + ">\n";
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

// Every plan an input may meet: the run's own first, then chunk edges everywhere, taken by one
// worker and by several, and every vector unit this processor has.
std::vector<std::optional<flogscan::ScanPlan>> every_plan(std::size_t size) {
  std::vector<std::optional<flogscan::ScanPlan>> plans{std::nullopt};
  const flogscan::VectorWidth widest = flogscan::vector_widths().back();
  // A large content gets proportionally larger chunks, a few hundred at most, still of odd
  // sizes.
  const std::size_t spread = size / 128;
  const std::pair<std::size_t, std::size_t> splits[] = {{1, 1}, {3, 1}, {2, 3}, {3, 16}, {5, 61}};
  for (const auto& [workers, chunk] : splits) {
    plans.push_back(flogscan::ScanPlan{workers, chunk + spread, widest});
  }
  // Chunks of more than 64 bytes, so that the vector loops run up to their edges.
  for (flogscan::VectorWidth width : flogscan::vector_widths()) {
    plans.push_back(flogscan::ScanPlan{2, 97 + spread, width});
  }
  return plans;
}

// Whether each input takes every plan: where no engine drives the target, or where the
// environment asks for it.
bool every_plan_for_each_input() {
#ifdef FLOGSCAN_FUZZING_ENGINE
  const char* every = std::getenv("FLOGSCAN_FUZZ_EVERY_PLAN");
  return every != nullptr && std::string_view(every) == "1";
#else
  return true;
#endif
}

// FNV-1a of the bytes: which plan an input takes beside the run's own.
std::uint64_t hash_of(std::span<const std::uint8_t> content) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const std::uint8_t byte : content) hash = (hash ^ byte) * 0x100000001b3u;
  return hash;
}

}  // namespace

void check_scan(std::span<const std::uint8_t> content) {
  static const bool every = every_plan_for_each_input();
  fake::reset(fake::OnExit::abort);
  const reference::Extraction expected = reference::extract(content);
  std::vector<std::optional<flogscan::ScanPlan>> plans = every_plan(content.size());
  if (!every) {
    plans = {plans[0], plans[1 + hash_of(content) % (plans.size() - 1)]};
  }
  for (const std::optional<flogscan::ScanPlan>& plan : plans) {
    const reference::Extraction got = reference::program_extraction(content, plan).shown;
    const std::string how = " (" + reference::plan_name(plan) + ")";
    // The details are put together only for a failure: they cost more than the scan.
    if (got.console != expected.console) {
      fail("console lines" + how, first_difference(expected.console, got.console));
    }
    if (got.flogs != expected.flogs) {
      fail("flogs" + how, "expected:\n" + joined(expected.flogs) + "got:\n" + joined(got.flogs));
    }
    if (got.dflogs != expected.dflogs) {
      fail("dflogs" + how, "expected:\n" + joined(expected.dflogs) + "got:\n" + joined(got.dflogs));
    }
  }
}

}  // namespace fuzz
