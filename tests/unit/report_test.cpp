#include <gtest/gtest.h>

#include <cstring>
#include <numeric>

#include "base/locations.hpp"
#include "fake_platform.hpp"
#include "report/report.hpp"
#include "report/sinks.hpp"
#include "run/report_file.hpp"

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

// What a file sink given the report puts into a file when each write accepts at most `most`
// bytes (0: all).
std::string report_written(const ExtractionResult& result, ElapsedTime elapsed, std::size_t most) {
  fake::reset();
  fake::state().most_per_write = most;
  platform::File file(4);
  FileSink sink{&file, std::make_unique<char[]>(FileSink::block_size)};
  put_report(sink, result, elapsed);
  EXPECT_TRUE(finish(sink));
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
  const ExtractionResult result = result_of({"[FLog::a", "[FLog::b", "[FLog::a"}, {"[DFLog::c"});
  EXPECT_EQ(summary_text({0, 12345678}, result),
            "Took: 12.345678ms\nFLogs found: 3\nDFLogs found: 1\n");
}

// What a file sink puts into output.txt is the text of format_report, whatever the writes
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

// A report that cannot be created is the report failure, after the notice; one whose write
// fails is the write failure, the rest of the report dropped.
TEST(Report, UnwritableReportIsTheReportFailure) {
  fake::reset();  // the fake refuses to create any file
  fake::state().written = "earlier";
  const Outcome<> refused = write_report({0, 1}, ExtractionResult{}, {1, 0, 3});
  ASSERT_FALSE(refused);
  EXPECT_EQ(fake::state().output, "\nWriting results to output.txt...\n");
  EXPECT_EQ(diagnostic(refused.error()),
            "flogscan: stopped at " + std::string(report_location) +
                ": cannot create or empty \"output.txt\": denied (os error 13, kind permission "
                "denied)\n");
  EXPECT_EQ(fake::state().written, "earlier");

  fake::reset();
  fake::state().report_opens = true;
  fake::state().most_per_write = 5;
  fake::state().failing = {"write_some", 2, {28, platform::ErrorKind::storage_full, "full"}};
  const Outcome<> cut = write_report({0, 1}, ExtractionResult{}, {1, 0, 3});
  ASSERT_FALSE(cut);
  EXPECT_EQ(diagnostic(cut.error()),
            "flogscan: stopped at " + std::string(report_location) +
                ": cannot write \"output.txt\": full (os error 28, kind storage full)\n");
  EXPECT_EQ(fake::state().written, "--- I");
  EXPECT_EQ(fake::state().calls["write_some"], 2u);
}

// The report waits while another run holds its lock, then replaces the earlier one whole; a
// lock held past the longest wait ends the run with the earlier report as it was, and a file
// that takes no lock is written without. A report that is the examined file is never emptied.
TEST(Report, OneRunAtATimeAndNeverOverTheExaminedFile) {
  const ExtractionResult result = result_of({"[FLog::a"}, {});
  const std::string report = format_report(result, {0, 1});
  const std::string cannot_empty = "flogscan: stopped at " + std::string(report_location) +
                                   ": cannot create or empty " +
                                   "\"output.txt\": another run is writing it\n";
  const std::string is_target = "flogscan: stopped at " + std::string(report_location) +
                                ": \"output.txt\" is the file being examined\n";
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
