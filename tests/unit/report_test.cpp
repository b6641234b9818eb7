#include <gtest/gtest.h>

#include "fake_platform.hpp"
#include "utils/report.hpp"

namespace flogscan {
namespace {

TEST(Report, WorkedExample) {
  const std::vector<std::string> flogs = {"[FLog::Alpha]", "[FLog::Beta] ready", "[FLog::Alpha]"};
  const std::vector<std::string> dflogs = {"[DFLog::Gamma]"};
  const std::string report = format_report(flogs, dflogs, {0, 12345678});
  EXPECT_EQ(report,
            "--- INFO START ---\nFLogs found: 3\nDFLogs found: 1\nTime taken: 12.345678ms\n"
            "--- INFO END ---\n--- FLOGS START ---\n[FLog::Alpha]\n[FLog::Beta] ready\n"
            "[FLog::Alpha]\n--- FLOGS END ---\n--- DFLOGS START ---\n[DFLog::Gamma]\n"
            "--- DFLOGS END ---");
  EXPECT_EQ(report.size(), 230u);
}

TEST(Report, EmptyListsAndOddEntries) {
  const std::string empty = format_report({}, {}, {0, 0});
  EXPECT_EQ(empty.size(), 160u);
  EXPECT_NE(empty.find("--- FLOGS START ---\n--- FLOGS END ---"), std::string::npos);
  EXPECT_NE(empty.find("--- DFLOGS START ---\n--- DFLOGS END ---"), std::string::npos);
  EXPECT_NE(empty.back(), '\n');

  const std::vector<std::string> odd = {"[FLog::a\r\nb", "[FLog::\t"};
  EXPECT_EQ(format_entry_list(odd), "\n[FLog::a\r\nb\n[FLog::\t");
  EXPECT_EQ(format_entry_list({}), "");
  const std::vector<std::string> many(1234, "[DFLog::x");
  const std::string report = format_report({}, many, {0, 4321});
  EXPECT_NE(report.find("DFLogs found: 1234\nTime taken: 4.321\xC2\xB5s\n"), std::string::npos);
  EXPECT_EQ(report.size(), 155 + 1 + 4 + 8 + 1234 * 10);
}

TEST(Report, SummaryText) {
  fake::reset();
  ExtractionResult result;
  result.flogs = {"[FLog::a", "[FLog::b", "[FLog::a"};
  result.dflogs = {"[DFLog::c"};
  print_summary({0, 12345678}, result);
  EXPECT_EQ(fake::state().output, "Took: 12.345678ms\nFLogs found: 3\nDFLogs found: 1\n");
}

TEST(Report, UnwritableReportStopsAfterTheNotice) {
  fake::reset();  // the fake refuses to create any file
  try {
    write_report({0, 1}, ExtractionResult{});
    FAIL() << "write_report returned";
  } catch (const fake::ProcessExit& exit) {
    EXPECT_EQ(exit.status, 101);
  }
  EXPECT_EQ(fake::state().output, "\nWriting results to output.txt...\n");
  EXPECT_EQ(fake::state().error.rfind("flogscan: stopped at src/main line 62, column 8: ", 0), 0u)
      << fake::state().error;
}

}  // namespace
}  // namespace flogscan
