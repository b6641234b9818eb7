// The report's text and the summary, byte for byte, as a text sink gathers them.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "report/report.hpp"
#include "results.hpp"

namespace flogscan {
namespace {

using support::result_of;
using Bytes = std::string;

TEST(Report, WorkedExample) {
  const ExtractionResult result =
      result_of({"[FLog::Alpha]", "[FLog::Beta] ready", "[FLog::Alpha]"}, {"[DFLog::Gamma]"});
  const std::string report = format_report(result, {0, 12345678});
  EXPECT_EQ(report,
            "--- INFO START ---\nFLogs found: 3\nDFLogs found: 1\nTime taken: 12.345678ms\n"
            "--- INFO END ---\n--- FLOGS START ---\n[FLog::Alpha]\n[FLog::Beta] ready\n"
            "[FLog::Alpha]\n--- FLOGS END ---\n--- DFLOGS START ---\n[DFLog::Gamma]\n"
            "--- DFLOGS END ---");
  EXPECT_EQ(report.size(), 230u);
}

TEST(Report, EmptyListsAndOddEntries) {
  const std::string empty = format_report(ExtractionResult{}, {0, 0});
  EXPECT_EQ(empty.size(), 160u);
  EXPECT_NE(empty.find("--- FLOGS START ---\n--- FLOGS END ---"), std::string::npos);
  EXPECT_NE(empty.find("--- DFLOGS START ---\n--- DFLOGS END ---"), std::string::npos);
  EXPECT_NE(empty.back(), '\n');

  // Control characters stay as they are.
  const ExtractionResult odd = result_of({"[FLog::a\r\nb", "[FLog::\t", "[FLog::\x7f\x01"}, {});
  EXPECT_EQ(format_entry_list(odd.flogs()), "\n[FLog::a\r\nb\n[FLog::\t\n[FLog::\x7f\x01");
  EXPECT_EQ(format_entry_list({}), "");
  const ExtractionResult many = result_of({}, std::vector<Bytes>(1234, "[DFLog::x"));
  const std::string report = format_report(many, {0, 4321});
  EXPECT_NE(report.find("DFLogs found: 1234\nTime taken: 4.321\xC2\xB5s\n"), std::string::npos);
  EXPECT_EQ(report.size(), 155 + 1 + 4 + 8 + 1234 * 10);
}

TEST(Report, SummaryText) {
  const ExtractionResult result = result_of({"[FLog::a", "[FLog::b", "[FLog::a"}, {"[DFLog::c"});
  EXPECT_EQ(summary_text({0, 12345678}, result),
            "Took: 12.345678ms\nFLogs found: 3\nDFLogs found: 1\n");
}

// A sink that takes `room` pieces and fails from then on, counting what it is given after.
struct FailingSink {
  std::size_t room = 0;
  std::size_t taken = 0;
  std::size_t after_failure = 0;
};
void put(FailingSink& sink, std::string_view) {
  if (sink.taken < sink.room) {
    ++sink.taken;
  } else {
    ++sink.after_failure;
  }
}
bool has_failed(const FailingSink& sink) {
  return sink.taken == sink.room;
}

// Once its sink has failed, the report puts no more entries: of a hundred thousand, none
// reaches a sink that failed in the INFO section, and the rest are the section lines alone.
TEST(Report, StopsPuttingEntriesOnceTheSinkHasFailed) {
  const ExtractionResult many = result_of(std::vector<Bytes>(100000, "[FLog::x"), {"[DFLog::y"});
  FailingSink sink{3};
  put_report(sink, many, {0, 1});
  EXPECT_EQ(sink.taken, 3u);
  EXPECT_LT(sink.after_failure, 100u);
}

}  // namespace
}  // namespace flogscan
