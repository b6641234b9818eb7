// The report file: "output.txt" written through its file sink in pieces as the writes take
// them, the failures to create or write it, and the lock that keeps runs apart.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "fake_platform.hpp"
#include "report/report.hpp"
#include "results.hpp"
#include "run/report_file.hpp"

namespace flogscan {
namespace {

using support::result_of;
using Bytes = std::string;

// What the run writes into output.txt for `result` when each write accepts at most `most`
// bytes (0: all).
std::string report_written(const ExtractionResult& result, ElapsedTime elapsed, std::size_t most) {
  fake::reset();
  fake::state().report_opens = true;
  fake::state().most_per_write = most;
  EXPECT_TRUE(write_report(elapsed, result, {1, 0, 3}));
  return fake::state().written;
}

// What output.txt holds is the text of format_report, whatever the writes accept at a time:
// a short report, and one with entries longer than one block of the writer, entries that share
// their bytes, short ones between them.
TEST(ReportFile, HoldsTheReportTextWrittenInPieces) {
  const ExtractionResult small =
      result_of({"[FLog::Alpha]", "[FLog::Beta] ready", "[FLog::Alpha]"}, {"[DFLog::Gamma]"});
  EXPECT_EQ(report_written(small, {0, 12345678}, 0),
            "--- INFO START ---\nFLogs found: 3\nDFLogs found: 1\nTime taken: 12.345678ms\n"
            "--- INFO END ---\n--- FLOGS START ---\n[FLog::Alpha]\n[FLog::Beta] ready\n"
            "[FLog::Alpha]\n--- FLOGS END ---\n--- DFLOGS START ---\n[DFLog::Gamma]\n"
            "--- DFLOGS END ---");
  EXPECT_EQ(fake::state().output, "\nWriting results to output.txt...\n");

  Bytes nested = "[FLog::";
  for (int i = 0; i < 300000; ++i) nested += (i % 977 == 0) ? "[DFLog::" : "abcdefg";
  ExtractionResult large = result_of({nested, "[FLog::z"}, {});
  const Entry first = *large.flogs().begin();
  large.flogs().push_back(first);
  large.dflogs().push_back(first.substr(7));
  const std::string expected = format_report(large, {1, 5});
  ASSERT_GT(expected.size(), 2u << 20);
  for (std::size_t most : {0u, 1u, 4093u, 1u << 20}) {
    const std::string written = report_written(large, {1, 5}, most);
    EXPECT_EQ(written.size(), expected.size()) << most;
    EXPECT_TRUE(written == expected) << most;
  }
}

// A report that cannot be created is the report failure, after the notice; one whose write
// fails is the write failure, the rest of the report dropped.
TEST(ReportFile, UnwritableReportIsTheReportFailure) {
  fake::reset();  // the fake refuses to create any file
  fake::state().written = "earlier";
  const Outcome<> refused = write_report({0, 1}, ExtractionResult{}, {1, 0, 3});
  ASSERT_FALSE(refused);
  EXPECT_EQ(fake::state().output, "\nWriting results to output.txt...\n");
  EXPECT_EQ(diagnostic(refused.error()),
            "flogscan: stopped at src/main line 62, column 8: cannot create or empty "
            "\"output.txt\": denied (os error 13, kind permission denied)\n");
  EXPECT_EQ(fake::state().written, "earlier");

  fake::reset();
  fake::state().report_opens = true;
  fake::state().most_per_write = 5;
  fake::state().failing = {"write_some", 2, {28, platform::ErrorKind::storage_full, "full"}};
  const Outcome<> cut = write_report({0, 1}, ExtractionResult{}, {1, 0, 3});
  ASSERT_FALSE(cut);
  EXPECT_EQ(diagnostic(cut.error()),
            "flogscan: stopped at src/main line 62, column 8: cannot write \"output.txt\": full "
            "(os error 28, kind storage full)\n");
  EXPECT_EQ(fake::state().written, "--- I");
  EXPECT_EQ(fake::state().calls["write_some"], 2u);
}

// The report waits while another run holds its lock, then replaces the earlier one whole; a
// lock held past the longest wait ends the run with the earlier report as it was, and a file
// that takes no lock is written without. A report that is the examined file is never emptied.
TEST(ReportFile, OneRunAtATimeAndNeverOverTheExaminedFile) {
  const ExtractionResult result = result_of({"[FLog::a"}, {});
  const std::string report = format_report(result, {0, 1});
  const std::string cannot_empty =
      "flogscan: stopped at src/main line 62, column 8: cannot create or empty \"output.txt\": "
      "another run is writing it\n";
  const std::string is_target =
      "flogscan: stopped at src/main line 62, column 8: \"output.txt\" is the file being "
      "examined\n";
  struct Row {
    const char* name;
    std::size_t lock_held_for;
    bool lock_possible;
    bool report_is_target;
    std::string failure;
  };
  const Row rows[] = {
      {"free", 0, true, false, ""},
      {"held for a while", 40, true, false, ""},
      {"held for good", 1u << 20, true, false, cannot_empty},
      {"no lock to be had", 1u << 20, false, false, ""},
      {"the examined file", 0, true, true, is_target},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake::reset();
    fake::state().report_opens = true;
    fake::state().written = "earlier";
    fake::state().lock_held_for = row.lock_held_for;
    fake::state().lock_possible = row.lock_possible;
    fake::state().report_is_target = row.report_is_target;
    const Outcome<> written = write_report({0, 1}, result, {1, 0, 3});
    EXPECT_EQ(written ? std::string() : diagnostic(written.error()), row.failure);
    EXPECT_EQ(fake::state().written, row.failure.empty() ? report : "earlier");
    const std::vector<std::int64_t>& pauses = fake::state().pauses;
    const std::int64_t waited = std::accumulate(pauses.begin(), pauses.end(), std::int64_t{0});
    if (row.failure == cannot_empty) {
      EXPECT_GE(waited, longest_report_wait);
      EXPECT_LT(waited, longest_report_wait + 100'000'000);
    } else if (row.lock_held_for == 40) {
      EXPECT_EQ(pauses.size(), 40u);
    } else {
      EXPECT_EQ(waited, 0);
    }
  }
}

}  // namespace
}  // namespace flogscan
