#include <gtest/gtest.h>

#include <numeric>

#include "fake_platform.hpp"
#include "report/report.hpp"

namespace flogscan {
namespace {

using Bytes = std::string;

// A content buffer and the entries that lie in it, built from texts laid end to end.
struct Content {
  Bytes bytes;
  std::span<const unsigned char> view() const {
    return {reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()};
  }
  // Appends `text` and a NUL; the entry spans `text`.
  Entry add(const Bytes& text) {
    const Entry entry{bytes.size(), bytes.size() + text.size()};
    bytes += text;
    bytes += '\0';
    return entry;
  }
};

// What `write_report` puts into output.txt when each write accepts at most `most` bytes (0:
// all), with `content` standing in for the target's mapped bytes.
std::string report_written(ExtractionResult& result, const Content& content, ElapsedTime elapsed,
                           std::size_t most) {
  fake::reset();
  fake::state().report_opens = true;
  fake::state().most_per_write = most;
  result.content.emplace();
  result.content->data = content.view().data();
  result.content->size = content.view().size();
  write_report(elapsed, result);
  result.content.reset();
  return fake::state().written;
}

TEST(Report, WorkedExample) {
  Content content;
  const Entry alpha = content.add("[FLog::Alpha]");
  const std::vector<Entry> flogs = {alpha, content.add("[FLog::Beta] ready"), alpha};
  const std::vector<Entry> dflogs = {content.add("[DFLog::Gamma]")};
  const std::string report = format_report(content.view(), flogs, dflogs, {0, 12345678});
  EXPECT_EQ(report,
            "--- INFO START ---\nFLogs found: 3\nDFLogs found: 1\nTime taken: 12.345678ms\n"
            "--- INFO END ---\n--- FLOGS START ---\n[FLog::Alpha]\n[FLog::Beta] ready\n"
            "[FLog::Alpha]\n--- FLOGS END ---\n--- DFLOGS START ---\n[DFLog::Gamma]\n"
            "--- DFLOGS END ---");
  EXPECT_EQ(report.size(), 230u);
}

TEST(Report, EmptyListsAndOddEntries) {
  const std::string empty = format_report({}, {}, {}, {0, 0});
  EXPECT_EQ(empty.size(), 160u);
  EXPECT_NE(empty.find("--- FLOGS START ---\n--- FLOGS END ---"), std::string::npos);
  EXPECT_NE(empty.find("--- DFLOGS START ---\n--- DFLOGS END ---"), std::string::npos);
  EXPECT_NE(empty.back(), '\n');

  // Control characters stay; bytes of 0x80 and above inside an entry's range are left out,
  // wherever they stand in it.
  Content content;
  const std::vector<Entry> odd = {content.add("[FLog::a\r\nb"), content.add("[FLog::\t"),
                                  content.add("\x80[FL\xff\xfeog::x\xc3\xa9y\x90")};
  EXPECT_EQ(format_entry_list(content.view(), odd), "\n[FLog::a\r\nb\n[FLog::\t\n[FLog::xy");
  EXPECT_EQ(format_entry_list(content.view(), {}), "");
  const std::vector<Entry> many(1234, content.add("[DFLog::x"));
  const std::string report = format_report(content.view(), {}, many, {0, 4321});
  EXPECT_NE(report.find("DFLogs found: 1234\nTime taken: 4.321\xC2\xB5s\n"), std::string::npos);
  EXPECT_EQ(report.size(), 155 + 1 + 4 + 8 + 1234 * 10);
}

TEST(Report, SummaryText) {
  fake::reset();
  ExtractionResult result;
  result.flogs = {{0, 8}, {9, 17}, {0, 8}};
  result.dflogs = {{18, 27}};
  print_summary({0, 12345678}, result);
  EXPECT_EQ(fake::state().output, "Took: 12.345678ms\nFLogs found: 3\nDFLogs found: 1\n");
}

// What write_report puts into output.txt is the text of format_report, whatever the writes
// accept at a time: entries that overlap, that are longer than one block of the writer, that
// hold bytes of 0x80 and above.
TEST(Report, FileHoldsTheReportTextWrittenInPieces) {
  Content content;
  Bytes nested = "[FLog::";
  for (int i = 0; i < 300000; ++i) nested += (i % 977 == 0) ? "\xe9[DFLog::" : "abcdefg";
  const Entry outer = content.add(nested);
  const Entry inner{outer.begin + 7, outer.end};
  const Entry high = content.add("[FLog::\x80\x81z");
  ExtractionResult result;
  result.flogs = {outer, high, outer};
  result.dflogs = {inner};
  const std::string expected = format_report(content.view(), result.flogs, result.dflogs, {1, 5});
  ASSERT_GT(expected.size(), 2u << 20);
  for (std::size_t most : {0u, 1u, 4093u, 1u << 20}) {
    const std::string written = report_written(result, content, {1, 5}, most);
    EXPECT_EQ(written.size(), expected.size()) << most;
    EXPECT_TRUE(written == expected) << most;
  }
}

// The report is the same whether the text gathered during the scan holds every entry, some of
// them or none: the writer takes the rest from the content, at any size of write.
TEST(Report, GatheredTextGivesTheSameReport) {
  Content content;
  const Entry first = content.add("[FLog::one\x80two");
  const Entry big = content.add("[FLog::" + Bytes(3 << 20, 'b'));  // beyond one writer block
  const Entry high = content.add("\xff[FLog::\xc3\xa9z");
  ExtractionResult result;
  result.flogs = {first, big, high, first};
  result.dflogs = {content.add("[DFLog::d1"),
                   content.add("[DFLog::\x90"
                               "d2"),
                   {high.begin + 1, high.end}};
  const std::string expected = format_report(content.view(), result.flogs, result.dflogs, {2, 7});
  // An entry is gathered when its line feed and its whole range fit in what is left.
  std::vector<std::size_t> rooms;
  for (const auto* list : {&result.flogs, &result.dflogs}) {
    for (const Entry& entry : *list) rooms.push_back(1 + entry.end - entry.begin);
  }
  const auto room = [&](std::size_t entries) {
    return std::accumulate(rooms.begin(), rooms.begin() + static_cast<std::ptrdiff_t>(entries),
                           std::size_t{0});
  };
  struct Row {
    const char* name;
    std::size_t cap;
    std::size_t flogs, dflogs;  // entries the gathered text must hold
  };
  for (const Row& row :
       {Row{"none", 0, 0, 0}, Row{"not all of the first", room(1) - 1, 0, 0},
        Row{"the first", room(1) + 1, 1, 0}, Row{"all but the DFLogs", room(5) - 1, 4, 0},
        Row{"some DFLogs", room(6), 4, 2}, Row{"all", room(7), 4, 3}}) {
    SCOPED_TRACE(row.name);
    result.gathered = {};
    gather_entry_text(content.view(), result.flogs, result.dflogs, row.cap, result.gathered);
    EXPECT_EQ(result.gathered.flogs, row.flogs);
    EXPECT_EQ(result.gathered.dflogs, row.dflogs);
    EXPECT_LE(result.gathered.text.size(), row.cap);
    for (std::size_t most : {std::size_t{0}, std::size_t{4093}}) {
      const std::string written = report_written(result, content, {2, 7}, most);
      EXPECT_EQ(written.size(), expected.size()) << most;
      EXPECT_TRUE(written == expected) << most;
    }
  }
}

TEST(Report, UnwritableReportStopsAfterTheNotice) {
  fake::reset();  // the fake refuses to create any file
  try {
    ExtractionResult nothing;
    write_report({0, 1}, nothing);
    FAIL() << "write_report returned";
  } catch (const fake::ProcessExit& exit) {
    EXPECT_EQ(exit.status, 101);
  }
  EXPECT_EQ(fake::state().output, "\nWriting results to output.txt...\n");
  EXPECT_EQ(fake::state().error.rfind("flogscan: stopped at src/main line 62, column 8: ", 0), 0u)
      << fake::state().error;
}

// The target is checked before output.txt is opened and, when any of the report's bytes came
// from a mapped view then, once more after it was written: a change seen there is the read
// failure. Text gathered during the scan was read before the first check.
TEST(Report, ChangedTargetIsTheReadFailure) {
  struct Row {
    const char* name;
    bool mapped;
    int changed_from_stamp;
    bool stops;
    bool writes;
    std::size_t gathered = 0;  // of the two entries
  };
  for (const Row& row :
       {Row{"before the report", true, 1, true, false},
        Row{"before the report, read", false, 1, true, false},
        Row{"before the report, gathered", true, 1, true, false, 2},
        Row{"while mapped bytes were written", true, 2, true, true},
        Row{"while mapped and gathered bytes were written", true, 2, true, true, 1},
        Row{"after gathered bytes were written", true, 2, false, true, 2},
        Row{"after read bytes were written", false, 2, false, true},
        Row{"never", true, 0, false, true}}) {
    SCOPED_TRACE(row.name);
    fake::reset();
    fake::state().report_opens = true;
    fake::state().changed_from_stamp = row.changed_from_stamp;
    Content content;
    ExtractionResult result;
    result.flogs = {content.add("[FLog::a"), content.add("[FLog::b")};
    gather_entry_text(content.view(), result.flogs, {}, row.gathered * 9, result.gathered);
    ASSERT_EQ(result.gathered.flogs, row.gathered);
    result.content.emplace();
    result.content->data = content.view().data();
    result.content->size = content.view().size();
    static int view;
    result.content->mapping = row.mapped ? &view : nullptr;
    int status = 0;
    try {
      write_report({0, 1}, result);
    } catch (const fake::ProcessExit& exit) {
      status = exit.status;
    }
    EXPECT_EQ(status, row.stops ? 101 : 0);
    EXPECT_EQ(fake::state().error,
              row.stops ? "flogscan: stopped at src/utils/extractor line 33, column 37: the file "
                          "changed while it was read\n"
                        : "");
    EXPECT_EQ(fake::state().written,
              row.writes ? format_report(content.view(), result.flogs, {}, {0, 1}) : "");
  }
}

}  // namespace
}  // namespace flogscan
