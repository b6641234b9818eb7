#include <gtest/gtest.h>

#include <cstring>

#include "console/locations.hpp"
#include "fake_platform.hpp"
#include "report/report.hpp"

namespace flogscan {
namespace {

using Bytes = std::string;

// A result whose entries are the given texts, each held in memory of the result's own.
ExtractionResult result_of(const std::vector<Bytes>& flogs, const std::vector<Bytes>& dflogs) {
  ExtractionResult result;
  const auto add = [&](const Bytes& text, EntryList& list) {
    result.texts.push_back(std::make_unique<char[]>(text.size() + 1));
    std::memcpy(result.texts.back().get(), text.data(), text.size());
    list.push_back(Entry(result.texts.back().get(), text.size()));
  };
  for (const Bytes& text : flogs) add(text, result.flogs());
  for (const Bytes& text : dflogs) add(text, result.dflogs());
  return result;
}

// What `write_report` puts into output.txt when each write accepts at most `most` bytes (0:
// all).
std::string report_written(const ExtractionResult& result, ElapsedTime elapsed, std::size_t most) {
  fake::reset();
  fake::state().report_opens = true;
  fake::state().most_per_write = most;
  write_report(elapsed, result);
  return fake::state().written;
}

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
  EXPECT_EQ(report_written(result, {0, 12345678}, 0), report);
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
  fake::reset();
  const ExtractionResult result = result_of({"[FLog::a", "[FLog::b", "[FLog::a"}, {"[DFLog::c"});
  print_summary({0, 12345678}, result);
  EXPECT_EQ(fake::state().output, "Took: 12.345678ms\nFLogs found: 3\nDFLogs found: 1\n");
}

// What write_report puts into output.txt is the text of format_report, whatever the writes
// accept at a time: entries longer than one block of the writer, entries that share their
// bytes, short ones between them.
TEST(Report, FileHoldsTheReportTextWrittenInPieces) {
  Bytes nested = "[FLog::";
  for (int i = 0; i < 300000; ++i) nested += (i % 977 == 0) ? "[DFLog::" : "abcdefg";
  ExtractionResult result = result_of({nested, "[FLog::z"}, {});
  const Entry first = *result.flogs().begin();
  result.flogs().push_back(first);
  result.dflogs().push_back(first.substr(7));
  const std::string expected = format_report(result, {1, 5});
  ASSERT_GT(expected.size(), 2u << 20);
  for (std::size_t most : {0u, 1u, 4093u, 1u << 20}) {
    const std::string written = report_written(result, {1, 5}, most);
    EXPECT_EQ(written.size(), expected.size()) << most;
    EXPECT_TRUE(written == expected) << most;
  }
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
  EXPECT_EQ(
      fake::state().error.rfind("flogscan: stopped at " + std::string(report_location) + ": ", 0),
      0u)
      << fake::state().error;
}

}  // namespace
}  // namespace flogscan
