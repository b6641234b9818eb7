#include <gtest/gtest.h>

#include "fake_platform.hpp"
#include "utils/report.hpp"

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
    fake::reset();
    fake::state().report_opens = true;
    fake::state().most_per_write = most;
    result.content.emplace();
    result.content->data = content.view().data();
    result.content->size = content.view().size();
    write_report({1, 5}, result);
    EXPECT_EQ(fake::state().written.size(), expected.size()) << most;
    EXPECT_TRUE(fake::state().written == expected) << most;
    result.content.reset();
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

// The target is checked before output.txt is opened and, when the report's bytes came from a
// mapped view, once more after it was written: a change seen there is the read failure.
TEST(Report, ChangedTargetIsTheReadFailure) {
  struct Row {
    const char* name;
    bool mapped;
    int changed_from_stamp;
    bool stops;
    bool writes;
  };
  for (const Row& row : {Row{"before the report", true, 1, true, false},
                         Row{"before the report, read", false, 1, true, false},
                         Row{"while mapped bytes were written", true, 2, true, true},
                         Row{"after read bytes were written", false, 2, false, true},
                         Row{"never", true, 0, false, true}}) {
    SCOPED_TRACE(row.name);
    fake::reset();
    fake::state().report_opens = true;
    fake::state().changed_from_stamp = row.changed_from_stamp;
    Content content;
    ExtractionResult result;
    result.flogs = {content.add("[FLog::a")};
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
