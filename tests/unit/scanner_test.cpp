// The scanner on byte buffers: fixed cases with known answers, then every case (and random
// buffers) widened with padding and high bytes and checked against a plain reference scan.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "utils/extractor.hpp"

namespace flogscan {
namespace {

using Bytes = std::string;

// The defaulted comparison covers all four members, order included, so a single equality check
// catches a wrong line, entry or length.
struct ScanOutcome {
  std::vector<std::string> lines;  // progress lines, in order
  std::vector<std::string> flogs;
  std::vector<std::string> dflogs;
  // Counts the characters below 0x80, not the bytes of the buffer.
  std::uint64_t length = 0;
  bool operator==(const ScanOutcome&) const = default;
};

// The scanner under test, driven the way the program drives it.
ScanOutcome scan(const Bytes& bytes) {
  // The view copies nothing, so `bytes` must outlive its use in the loop below.
  const std::span<const unsigned char> view(reinterpret_cast<const unsigned char*>(bytes.data()),
                                            bytes.size());
  MarkerScan state = start_scan(view);
  ScanOutcome outcome;
  // Taken before the first search: the length is already that of the whole scan text, and the
  // percentages are worked out from it.
  outcome.length = state.length;
  // Each find's entry is captured before the next search changes the state. Capturing must not
  // move the search past the entry, since a marker inside it counts as a find of its own.
  while (std::optional<MarkerFind> find = next_marker(state)) {
    outcome.lines.push_back(progress_line(*find, state.length));
    (find->kind == MarkerKind::flog ? outcome.flogs : outcome.dflogs)
        .push_back(entry_text(view, capture_entry(state, *find)));
  }
  return outcome;
}

// The rules, followed literally: reduce to the characters below 0x80, visit every position
// while p + 7 < n, test FLog then DFLog, take the text up to the next NUL or the end.
ScanOutcome reference_scan(const Bytes& bytes) {
  std::string text;
  for (char byte : bytes) {
    // Where plain char is signed, a byte such as 0xFF would compare as negative and pass for text
    // without the cast.
    if (static_cast<unsigned char>(byte) < 0x80) text += byte;
  }
  ScanOutcome outcome;
  const std::uint64_t n = text.size();
  outcome.length = n;
  // Written as a sum because n - 7 would wrap around for texts shorter than 7. A bare "[FLog::"
  // has n = 7, and 0 + 7 < 7 fails, so it is never visited. A match does not advance p any
  // further, so markers within entries are seen.
  for (std::uint64_t p = 0; p + 7 < n; ++p) {
    const bool flog = text.compare(p, 7, "[FLog::") == 0;
    const bool dflog = !flog && text.compare(p, 8, "[DFLog::") == 0;
    if (!flog && !dflog) continue;
    // The loop condition keeps n above zero. Halves round away from zero: 25 of 200 gives 12.5,
    // hence 13.
    const long long percent = std::llround(static_cast<double>(p) / static_cast<double>(n) * 100.0);
    outcome.lines.push_back(std::string(flog ? "Found FLog" : "Found DFLog") +
                            " starting at byte: " + std::to_string(p) + " (" +
                            std::to_string(percent) + "% read)\n");
    // Without a NUL, `end` is npos; npos - p still exceeds what is left, and substr cuts it to the
    // end of the text.
    const std::size_t end = text.find('\0', p);
    (flog ? outcome.flogs : outcome.dflogs).push_back(text.substr(p, end - p));
  }
  return outcome;
}

// Takes the literal's size from the compiler, so NULs inside it and at its end stay in the buffer.
Bytes operator""_b(const char* text, std::size_t size) {
  return Bytes(text, size);
}

struct KnownCase {
  const char* name;
  Bytes bytes;
  std::vector<std::string> flogs;
  std::vector<std::string> dflogs;
  // Positions in the scan text for both kinds together, in the order found. High bytes do not
  // count: "[FL\xffog::a\0" has ten bytes, but position 0 and length 9.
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

TEST(Scanner, KnownCases) {
  for (const KnownCase& known : known_cases()) {
    SCOPED_TRACE(known.name);
    const ScanOutcome outcome = scan(known.bytes);
    EXPECT_EQ(outcome.flogs, known.flogs);
    EXPECT_EQ(outcome.dflogs, known.dflogs);
    EXPECT_EQ(outcome.length, known.length);
    // Must stop the test on a mismatch, as the loop below indexes `lines` by the positions.
    ASSERT_EQ(outcome.lines.size(), known.positions.size());
    for (std::size_t i = 0; i < known.positions.size(); ++i) {
      // The characters around the number make it match whole, so 0 is not found within 10.
      EXPECT_NE(outcome.lines[i].find(": " + std::to_string(known.positions[i]) + " ("),
                std::string::npos)
          << outcome.lines[i];
    }
    // Holds the reference to the known answers too, which the later tests rely on when they have
    // nothing else to compare with.
    EXPECT_EQ(outcome, reference_scan(known.bytes));
  }
}

TEST(Scanner, ProgressLineText) {
  EXPECT_EQ(progress_line({MarkerKind::flog, 25, 0}, 200),
            "Found FLog starting at byte: 25 (13% read)\n");
  EXPECT_EQ(progress_line({MarkerKind::dflog, 1990, 0}, 2000),
            "Found DFLog starting at byte: 1990 (100% read)\n");
}

TEST(Scanner, PercentageRoundsTheBinaryQuotient) {
  struct Row {
    std::uint64_t position, length, percent;
  };
  // The quotient is rounded as the double comes out: 29/200 times 100 falls just under 14.5 and
  // gives 14, while 1/200 gives exactly 0.5 and rounds up to 1.
  for (const Row& row : {Row{25, 200, 13}, Row{29, 200, 14}, Row{1990, 2000, 100}, Row{0, 9, 0},
                         Row{1, 3, 33}, Row{2, 3, 67}, Row{1, 200, 1}, Row{1, 201, 0}}) {
    EXPECT_EQ(read_percentage(row.position, row.length), row.percent)
        << row.position << "/" << row.length;
  }
}

// Every fixed case again behind and before padding of plain and high bytes of many widths,
// and with a high byte after each of its characters, so block edges of the scan show.
TEST(Scanner, PaddedCasesMatchTheReference) {
  const Bytes fillers[] = {"x"_b, "\x80"_b, "\xff\x41"_b, "[\xfe"_b, "\0"_b};
  for (const KnownCase& known : known_cases()) {
    for (const Bytes& filler : fillers) {
      // `before` is a least number of bytes, which a two-byte filler may pass by one; `after`
      // counts fillers, so 33 of "\xff\x41" add 66 bytes.
      for (std::size_t before : {0u, 1u, 7u, 15u, 16u, 17u, 63u, 64u, 65u, 300u}) {
        for (std::size_t after : {0u, 1u, 8u, 33u, 64u}) {
          Bytes bytes;
          while (bytes.size() < before) bytes += filler;
          bytes += known.bytes;
          for (std::size_t i = 0; i < after; ++i) bytes += filler;
          SCOPED_TRACE(std::string(known.name) + " before " + std::to_string(before) + " after " +
                       std::to_string(after));
          // Padding shifts positions and can lengthen an entry that has no NUL, so the known
          // answers no longer apply and the reference decides.
          ASSERT_EQ(scan(bytes), reference_scan(bytes));
        }
      }
      // Splits every marker with high bytes, yet the scan text stays that of the unspread case.
      Bytes spread;
      for (char c : known.bytes) {
        spread += c;
        spread += '\xa0';
      }
      ASSERT_EQ(scan(spread), reference_scan(spread)) << known.name << " spread";
    }
  }
}

// Long runs of high bytes overflow any narrow counter the scan keeps per block.
TEST(Scanner, LongHighRunsKeepPositionsExact) {
  // The lengths sit at and beside multiples of 255 and 63: 4079 and 4080, 4032 and 4033, then one
  // far longer run.
  for (std::size_t run : {255u * 16 - 1, 255u * 16, 63u * 64, 63u * 64 + 1, 100000u}) {
    Bytes bytes(run, '\xee');
    bytes += "[FLog::after\0"_b;
    bytes += Bytes(run, '\x81');
    bytes += "[DFLog::later"_b;
    SCOPED_TRACE(run);
    const ScanOutcome outcome = scan(bytes);
    // Whatever the run, the markers stand at 0 and 13, since "[FLog::after" and its NUL make 13
    // characters. The fixed count keeps the scanner and the reference from agreeing on a miss.
    ASSERT_EQ(outcome.lines.size(), 2u);
    EXPECT_EQ(outcome, reference_scan(bytes));
  }
}

TEST(Scanner, RandomBuffersMatchTheReference) {
  // A fixed seed, with plain remainders in place of library distributions, gives the same buffers
  // on every run, so a failing round can be repeated.
  std::mt19937_64 random(20261220);
  const char* pieces[] = {"[FLog::",     "[DFLog::",         "[", "\0", "\x80", "\xff",
                          "[FL\x90og::", "[DF\xc3\xa9Log::", "a", "\n"};
  for (int round = 0; round < 400; ++round) {
    Bytes bytes;
    const std::size_t target = random() % 3000;
    while (bytes.size() < target) {
      // About one step in three adds a whole piece, because single random bytes would hardly ever
      // spell a marker.
      if (random() % 3 == 0) {
        const char* piece = pieces[random() % std::size(pieces)];
        // The NUL piece is an empty C string, so it has to be built by its length.
        bytes += piece[0] == '\0' ? Bytes(1, '\0') : Bytes(piece);
      } else {
        bytes += static_cast<char>(random() % 256);
      }
    }
    ASSERT_EQ(scan(bytes), reference_scan(bytes)) << "round " << round;
  }
}

}  // namespace
}  // namespace flogscan
