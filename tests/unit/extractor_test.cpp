// The extractor as the program runs it, on files the fake platform serves: fixed cases with
// known answers, then every case (and random buffers) widened with padding and high bytes and
// checked against the reference extraction of its rules, console lines included, under many
// plans.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/stop_names.hpp"
#include "bytes.hpp"
#include "fake_platform.hpp"
#include "reference_extraction.hpp"
#include "run/extractor.hpp"

namespace flogscan {
namespace {

using support::Bytes;
using support::operator""_b;
using support::view;

// The target of the extractions here, as the run names it.
TargetPath target_exe() {
  return TargetPath{platform::Path{"target.exe"}, "\"target.exe\""};
}

// The program's scan of `bytes`: `extract_markers` through the fake platform, the bytes
// shared out as `plan` says.
reference::Extraction extraction(const Bytes& bytes, const ScanPlan& plan) {
  return reference::program_extraction(view(bytes), plan).shown;
}

// The rules' scan of `bytes`.
reference::Extraction reference_extraction(const Bytes& bytes) {
  return reference::extract(view(bytes));
}

// Every vector width this processor has, over one chunk and over chunks of more than 64 bytes
// so that the vector loops run up to chunk edges; then, at the widest, chunks small enough for
// their edges to fall inside markers and entries everywhere, taken by one to four workers.
// Workers are threads of their own, which cost much under Wine, so only a few plans have many.
const std::vector<ScanPlan>& plans() {
  static const std::vector<ScanPlan> all = [] {
    std::vector<ScanPlan> plans;
    for (VectorWidth width : vector_widths()) {
      for (ScanPlan split : {ScanPlan{1, 0}, ScanPlan{1, 67}, ScanPlan{1, 130}}) {
        split.width = width;
        plans.push_back(split);
      }
    }
    const VectorWidth widest = vector_widths().back();
    for (ScanPlan split :
         {ScanPlan{1, 1}, ScanPlan{2, 3}, ScanPlan{3, 16}, ScanPlan{4, 65}, ScanPlan{1, 7}}) {
      split.width = widest;
      plans.push_back(split);
    }
    return plans;
  }();
  return all;
}

// The positions of the progress lines of a console text, and the length it reports.
std::vector<std::uint64_t> positions_shown(const std::string& console) {
  std::vector<std::uint64_t> positions;
  for (std::size_t at = 0; (at = console.find("byte: ", at)) != std::string::npos;) {
    at += 6;
    positions.push_back(std::stoull(console.substr(at)));
  }
  return positions;
}
std::uint64_t length_shown(const std::string& console) {
  const std::size_t at = console.rfind("Bytes processed: ");
  return at == std::string::npos ? ~std::uint64_t{0} : std::stoull(console.substr(at + 17));
}

struct KnownCase {
  const char* name;
  Bytes bytes;
  std::vector<std::string> flogs;
  std::vector<std::string> dflogs;
  std::vector<std::uint64_t> positions;
  std::uint64_t length;
};

const std::vector<KnownCase>& known_cases() {
  static const std::vector<KnownCase> cases = {
      {"empty", ""_b, {}, {}, {}, 0},
      {"only high bytes", "\x80\xff\xc3\xa9\x90"_b, {}, {}, {}, 0},
      {"bare marker is too short", "[FLog::"_b, {}, {}, {}, 7},
      {"one flog", "[FLog::a\0"_b, {"[FLog::a"}, {}, {0}, 9},
      {"high prefix does not count", "\xc3\xa9[FLog::a\0"_b, {"[FLog::a"}, {}, {0}, 9},
      {"high byte inside the marker", "[FL\xffog::a\0"_b, {"[FLog::a"}, {}, {0}, 9},
      {"high bytes inside the entry", "[FLog::a\x80\x81z\0"_b, {"[FLog::az"}, {}, {0}, 10},
      {"lower case", "[flog::a\0"_b, {}, {}, {}, 9},
      {"upper case", "[FLOG::a\0"_b, {}, {}, {}, 9},
      {"one dflog", "[DFLog::b\0"_b, {}, {"[DFLog::b"}, {0}, 10},
      {"marker inside an entry",
       "[FLog::a[DFLog::b\0"_b,
       {"[FLog::a[DFLog::b"},
       {"[DFLog::b"},
       {0, 8},
       18},
      {"marker then NUL", "[FLog::\0x"_b, {"[FLog::"}, {}, {0}, 9},
      {"duplicates", "[FLog::x\0[FLog::x\0"_b, {"[FLog::x", "[FLog::x"}, {}, {0, 9}, 18},
      {"control characters kept",
       "[FLog::a\tb\r\nc\x7f\0"_b,
       {"[FLog::a\tb\r\nc\x7f"},
       {},
       {0},
       15},
      {"marker at n - 7 is not visited", "abc[FLog::"_b, {}, {}, {}, 10},
      {"no NUL: entry runs to the end", "[FLog::abc"_b, {"[FLog::abc"}, {}, {0}, 10},
      {"ten bytes, three high",
       "ab\x80\x81\x82"
       "cdefg"_b,
       {},
       {},
       {},
       7},
      {"dflog needs eight characters", "x[DFLog:"_b, {}, {}, {}, 8},
  };
  return cases;
}

TEST(Extractor, KnownCases) {
  for (const KnownCase& known : known_cases()) {
    SCOPED_TRACE(known.name);
    const reference::Extraction outcome = extraction(known.bytes, plans().back());
    EXPECT_EQ(outcome.flogs, known.flogs);
    EXPECT_EQ(outcome.dflogs, known.dflogs);
    EXPECT_EQ(length_shown(outcome.console), known.length);
    EXPECT_EQ(positions_shown(outcome.console), known.positions);
    for (const ScanPlan& plan : plans()) {
      EXPECT_EQ(extraction(known.bytes, plan), reference_extraction(known.bytes))
          << reference::plan_name(plan);
    }
  }
}

// Every fixed case again behind and before padding of plain and high bytes of many widths,
// and with a high byte after each of its characters, so block edges of the scan show.
TEST(Extractor, PaddedCasesMatchTheReference) {
  const Bytes fillers[] = {"x"_b, "\x80"_b, "\xff\x41"_b, "[\xfe"_b, "\0"_b};
  for (const KnownCase& known : known_cases()) {
    for (const Bytes& filler : fillers) {
      for (std::size_t before : {0u, 1u, 7u, 15u, 16u, 17u, 63u, 64u, 65u, 300u}) {
        for (std::size_t after : {0u, 1u, 8u, 33u, 64u}) {
          const Bytes bytes = support::padded(known.bytes, filler, before, after);
          SCOPED_TRACE(std::string(known.name) + " before " + std::to_string(before) + " after " +
                       std::to_string(after));
          const reference::Extraction expected = reference_extraction(bytes);
          for (const ScanPlan& plan : plans()) {
            ASSERT_EQ(extraction(bytes, plan), expected) << reference::plan_name(plan);
          }
        }
      }
      const Bytes spread = support::spread(known.bytes);
      for (const ScanPlan& plan : plans()) {
        ASSERT_EQ(extraction(spread, plan), reference_extraction(spread))
            << known.name << " spread";
      }
    }
  }
}

// Long runs of high bytes overflow any narrow counter the scan keeps per block.
TEST(Extractor, LongHighRunsKeepPositionsExact) {
  for (std::size_t run : {255u * 16 - 1, 255u * 16, 63u * 64, 63u * 64 + 1, 100000u}) {
    Bytes bytes(run, '\xee');
    bytes += "[FLog::after\0"_b;
    bytes += Bytes(run, '\x81');
    bytes += "[DFLog::later"_b;
    SCOPED_TRACE(run);
    const reference::Extraction expected = reference_extraction(bytes);
    ASSERT_EQ(positions_shown(expected.console).size(), 2u);
    for (const ScanPlan& plan : plans())
      EXPECT_EQ(extraction(bytes, plan), expected) << reference::plan_name(plan);
  }
}

TEST(Extractor, RandomBuffersMatchTheReference) {
  std::mt19937_64 random(20261220);
  const char* pieces[] = {"[FLog::",     "[DFLog::",         "[", "\0", "\x80", "\xff",
                          "[FL\x90og::", "[DF\xc3\xa9Log::", "a", "\n"};
  for (int round = 0; round < 400; ++round) {
    Bytes bytes;
    const std::size_t target = random() % 3000;
    while (bytes.size() < target) {
      if (random() % 3 == 0) {
        const char* piece = pieces[random() % std::size(pieces)];
        bytes += piece[0] == '\0' ? Bytes(1, '\0') : Bytes(piece);
      } else {
        bytes += static_cast<char>(random() % 256);
      }
    }
    const reference::Extraction expected = reference_extraction(bytes);
    for (const ScanPlan& plan : plans()) {
      ASSERT_EQ(extraction(bytes, plan), expected)
          << "round " << round << ", " << reference::plan_name(plan);
    }
  }
}

// The target is checked once its entries are copied out: a change seen then is the change
// failure, before any progress line; the file is let go before the first line either way.
TEST(Extractor, ChangeCheckComesBeforeTheLines) {
  const Bytes bytes = "[FLog::a\0[DFLog::b\0"_b;
  for (const bool changed : {false, true}) {
    SCOPED_TRACE(changed);
    fake::reset();
    fake::state().file_content.emplace(bytes.begin(), bytes.end());
    fake::state().changed_from_stamp = changed ? 2 : 0;  // the stamp taken at the check
    const Outcome<Extraction> result =
        extract_markers(target_exe(), ScanPlan{2, 3, vector_widths().back()});
    EXPECT_EQ(fake::state().stamps_taken, 2);
    const std::string head = "Parsing bytes...\nProcessing bytes to find FastLogs...\n";
    EXPECT_EQ(fake::state().mappings_released, 1u);
    EXPECT_EQ(fake::state().output_at_release, head.size());
    if (changed) {
      ASSERT_FALSE(result);
      EXPECT_EQ(fake::state().output, head);
      EXPECT_EQ(diagnostic(result.error()), "flogscan: stopped at " +
                                                std::string(target_read_stop) +
                                                ": the file changed while it was read\n");
    } else {
      EXPECT_TRUE(result);
      EXPECT_EQ(fake::state().output, reference_extraction(bytes).console);
    }
  }
  // A page lost while the file is mapped ends the run with the read stop and this diagnostic.
  EXPECT_EQ(fake::state().fault_diagnostic,
            "flogscan: stopped at " + std::string(target_read_stop) +
                ": cannot read \"target.exe\": the mapped content became unreadable (the file "
                "was truncated or its device failed)\n");
  EXPECT_EQ(fake::state().fault_status, 101);
}

// A writer through a shared mapping moves no time of the file: where writers are not wholly
// kept out, the mapped bytes are scanned a second time, and a find that went, came or whose
// entry's text is not as it was is the change failure, before any progress line. Where they
// are kept out, and for bytes read into the program's own memory, there is no second look.
TEST(Extractor, MappedBytesOfAFileWritersReachAreScannedTwice) {
  using platform::WriterExclusion;
  const Bytes bytes = "[FLog::a\0..[DFLog::b\0..[XLog::c\0"_b;
  struct Change {
    const char* name;
    std::size_t offset;
    std::string bytes;
  };
  const Change changes[] = {
      {"a find gone", 1, "X"}, {"a find new", 24, "F"}, {"an entry's text", 7, "z"}};
  struct Writers {
    WriterExclusion writers;
    bool mapped;
    bool scanned_twice;
  };
  const Writers rows[] = {
      {WriterExclusion::kept_out, true, false},
      {WriterExclusion::partly_kept_out, true, true},
      {WriterExclusion::not_possible, true, true},
      {WriterExclusion::not_possible, false, false},
  };
  const std::string head = "Parsing bytes...\nProcessing bytes to find FastLogs...\n";
  for (const Writers& row : rows) {
    for (const Change& change : changes) {
      SCOPED_TRACE(std::to_string(static_cast<int>(row.writers)) +
                   (row.mapped ? " mapped " : " read ") + change.name);
      fake::reset();
      fake::state().file_content.emplace(bytes.begin(), bytes.end());
      fake::state().writers = row.writers;
      fake::state().content_copied = !row.mapped;
      fake::state().mapped_write = {2, change.offset, change.bytes};
      const Outcome<Extraction> result =
          extract_markers(target_exe(), ScanPlan{1, 0, vector_widths().back()});
      EXPECT_EQ(fake::state().fetches, row.scanned_twice ? 2u : 1u);
      if (row.scanned_twice) {
        ASSERT_FALSE(result);
        EXPECT_EQ(diagnostic(result.error()), "flogscan: stopped at " +
                                                  std::string(target_read_stop) +
                                                  ": the file changed while it was read\n");
        EXPECT_EQ(fake::state().output, head);
      } else {
        ASSERT_TRUE(result);
        EXPECT_EQ(fake::state().output, reference_extraction(bytes).console);
      }
    }
    // Bytes that stay as they were pass the second look.
    fake::reset();
    fake::state().file_content.emplace(bytes.begin(), bytes.end());
    fake::state().writers = row.writers;
    fake::state().content_copied = !row.mapped;
    EXPECT_TRUE(extract_markers(target_exe(), ScanPlan{1, 0, vector_widths().back()}));
    EXPECT_EQ(fake::state().output, reference_extraction(bytes).console);
  }
}

// Entries that overlap in the file share one copy of their bytes, however many there are and
// wherever chunk edges fall: each marker inside an earlier entry's text starts its own entry
// at the same bytes, seven characters further on.
TEST(Extractor, OverlappingEntriesShareOneCopy) {
  Bytes bytes;
  for (int i = 0; i < 500; ++i) bytes += "[FLog::";
  bytes += "\0"_b;
  for (const ScanPlan& plan : plans()) {
    const reference::ProgramExtraction program = reference::program_extraction(view(bytes), plan);
    const EntryList& flogs = program.result.flogs();
    ASSERT_EQ(flogs.size(), 500u) << reference::plan_name(plan);
    const Entry* previous = nullptr;
    for (const Entry& entry : flogs) {
      if (previous != nullptr) {
        ASSERT_EQ(entry.data(), previous->data() + 7) << reference::plan_name(plan);
        ASSERT_EQ(entry.size() + 7, previous->size());
      }
      previous = &entry;
    }
  }
}

// A copy of an entry that no longer begins with its marker (bytes that another program changed
// between the find and the copy) shows in the check of the copies.
TEST(Extractor, CopiesAreCheckedForTheirMarkers) {
  const Bytes bytes = "[FLog::a\0xx[DFLog::b\0"_b;
  EXPECT_TRUE(entries_begin_with_their_markers(
      scan_bytes(view(bytes), ScanPlan{1, 0, VectorWidth::scalar})));
  for (const MarkerFamily& family : marker_families) {
    SCOPED_TRACE(family.name);
    ScanFinds found = scan_bytes(view(bytes), ScanPlan{1, 0, VectorWidth::scalar});
    ASSERT_EQ(found.chunks.size(), 1u);
    const EntryList& entries = found.chunks[0].entries[family_index(family.kind)];
    ASSERT_EQ(entries.size(), 1u);
    const Entry entry = *entries.begin();
    ASSERT_TRUE(entry.starts_with(family.marker));
    // The copy is the scan's own memory: "[XLog::a", or "[XFLog::b".
    const_cast<char*>(entry.data())[1] = 'X';
    EXPECT_FALSE(entries_begin_with_their_markers(found));
  }
}

}  // namespace
}  // namespace flogscan
