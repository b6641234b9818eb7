// The byte kernels at every vector width this processor has, run directly over seeds widened
// with padding and bytes of 0x80 and above, against naive references: block and buffer edges
// show here before they show in a scan. Each range a kernel is given lies alone in memory of
// exactly its size, so that a read one byte past it fails under AddressSanitizer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bytes.hpp"
#include "scan/kernels.hpp"

namespace flogscan {
namespace {

using support::Bytes;
using support::operator""_b;

// A range of a widened seed, copied into memory of exactly its size: unlike a string's, whose
// terminating NUL lies inside its memory, nothing follows its last byte.
class ExactRange {
 public:
  ExactRange(const Bytes& bytes, std::size_t from, std::size_t to)
      : bytes_(bytes.substr(from, to - from)),
        data_(std::make_unique_for_overwrite<unsigned char[]>(to - from)) {
    std::memcpy(data_.get(), bytes_.data(), bytes_.size());
  }
  [[nodiscard]] const unsigned char* data() const { return data_.get(); }
  [[nodiscard]] std::size_t size() const { return bytes_.size(); }
  // The same bytes as a text, for the references and the messages.
  [[nodiscard]] const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  std::unique_ptr<unsigned char[]> data_;
};

std::uint64_t naive_high(const Bytes& bytes, std::size_t from, std::size_t to) {
  std::uint64_t high = 0;
  for (std::size_t at = from; at < to; ++at) high += static_cast<unsigned char>(bytes[at]) >= 0x80;
  return high;
}

// A '[' that the scan must look at: one whose next byte is 'F', 'D' or 0x80 and above (which
// the scan text skips), or whose next byte lies beyond the range.
bool must_be_found(const Bytes& bytes, std::size_t at, std::size_t to) {
  if (bytes[at] != '[') return false;
  if (at + 1 >= to) return true;
  const auto next = static_cast<unsigned char>(bytes[at + 1]);
  return next == 'F' || next == 'D' || next >= 0x80;
}

struct Width {
  const char* name;
  VectorWidth width;
  std::size_t (*next_candidate)(const unsigned char*, std::size_t, std::size_t, std::uint64_t&);
};

// The widths this processor runs.
std::vector<Width> widths() {
  const Width all[] = {
      {"scalar", VectorWidth::scalar, next_candidate_scalar},
      {"sse2", VectorWidth::sse2, next_candidate_sse2},
      {"avx2", VectorWidth::avx2, next_candidate_avx2},
  };
  std::vector<Width> runnable;
  for (VectorWidth width : vector_widths()) {
    for (const Width& candidate : all) {
      if (candidate.width == width) runnable.push_back(candidate);
    }
  }
  return runnable;
}

// Seeds around what the kernels look for: brackets before marker letters, high bytes in and
// around markers, NULs, long runs of either kind. A vector kernel counts high bytes in byte
// lanes over nearly 8 KiB before it adds them up, so the longest runs of high bytes are longer:
// a lane that overflows shows there.
const std::vector<Bytes>& seeds() {
  static const std::vector<Bytes> all = {
      ""_b,
      "[FLog::a\0"_b,
      "[DFLog::b\0"_b,
      "[[[[FL[D[\0[x[F"_b,
      "[\x80"
      "FLog::\xff"_b,
      "\xc3\xa9[FL\xffog::e\0"_b,
      "[flog::[FLOG::[D"_b,
      Bytes(200, '['),
      Bytes(300, '\x90') + "[F",
      Bytes(130, 'a') + "[DFLog::" + Bytes(70, '\xfe'),
      Bytes((8 << 10) + 200, '\x90'),
      Bytes((8 << 10) + 100, '\xff') + "[DFLog::x\0"_b,
  };
  return all;
}

// A seed widened, and how: a name short enough to print for every case it traces.
struct Widened {
  std::string name;
  Bytes bytes;
};

// Every seed behind and before padding of plain and high bytes of many widths, and with a high
// byte after each of its characters.
std::vector<Widened> widened() {
  std::vector<Widened> cases;
  const Bytes fillers[] = {"x"_b, "\x80"_b, "\xff\x41"_b, "[\xfe"_b, "\0"_b, "[F"_b};
  for (std::size_t index = 0; index < seeds().size(); ++index) {
    const Bytes& seed = seeds()[index];
    const std::string name = "seed " + std::to_string(index);
    for (const Bytes& filler : fillers) {
      for (std::size_t before : {0u, 1u, 15u, 31u, 32u, 63u, 64u, 65u, 127u, 300u}) {
        for (std::size_t after : {0u, 1u, 33u, 64u, 65u}) {
          cases.push_back({name + " in " + testing::PrintToString(filler) + ", " +
                               std::to_string(before) + " before, " + std::to_string(after) +
                               " after",
                           support::padded(seed, filler, before, after)});
        }
      }
    }
    cases.push_back({name + " spread", support::spread(seed)});
  }
  return cases;
}

// Ranges of a buffer that start and end anywhere near its edges.
std::vector<std::pair<std::size_t, std::size_t>> ranges(std::size_t size) {
  std::vector<std::pair<std::size_t, std::size_t>> all{{0, size}};
  for (std::size_t cut : {1u, 3u, 17u, 64u}) {
    if (cut < size) {
      all.push_back({cut, size});
      all.push_back({0, size - cut});
    }
  }
  return all;
}

TEST(Kernels, CountHighBytesMatchesTheReference) {
  for (const auto& [name, widened_bytes] : widened()) {
    for (const auto& [from, to] : ranges(widened_bytes.size())) {
      const ExactRange range(widened_bytes, from, to);
      ASSERT_EQ(count_high(range.data(), 0, range.size()),
                naive_high(range.bytes(), 0, range.size()))
          << name << " [" << from << ", " << to << ")";
    }
  }
}

// Called again and again from just past what it returned, the search returns only '[' bytes,
// every one a marker could start at among them, and the high bytes before each.
TEST(Kernels, NextCandidateMissesNoMarkerStart) {
  for (const Width& width : widths()) {
    for (const auto& [name, widened_bytes] : widened()) {
      for (const auto& [from, to] : ranges(widened_bytes.size())) {
        SCOPED_TRACE(std::string(width.name) + " over " + name + " [" + std::to_string(from) +
                     ", " + std::to_string(to) + ")");
        const ExactRange range(widened_bytes, from, to);
        const Bytes& bytes = range.bytes();
        const std::size_t end = range.size();
        std::vector<bool> returned(end, false);
        for (std::size_t at = 0; at < end;) {
          std::uint64_t high = 0;
          const std::size_t found = width.next_candidate(range.data(), at, end, high);
          ASSERT_LE(found, end);
          ASSERT_EQ(high, naive_high(bytes, at, found));
          if (found == end) break;
          ASSERT_EQ(bytes[found], '[');
          returned[found] = true;
          at = found + 1;
        }
        for (std::size_t at = 0; at < end; ++at) {
          if (must_be_found(bytes, at, end)) {
            ASSERT_TRUE(returned[at]) << "missed " << at;
          }
          // The byte-at-a-time search returns every bracket.
          if (width.width == VectorWidth::scalar && bytes[at] == '[') {
            ASSERT_TRUE(returned[at]);
          }
        }
      }
    }
  }
}

TEST(Kernels, CopyTextKeepsTheBytesBelow0x80) {
  for (const auto& [name, widened_bytes] : widened()) {
    for (const auto& [from, to] : ranges(widened_bytes.size())) {
      const ExactRange range(widened_bytes, from, to);
      Bytes expected;
      for (const char byte : range.bytes()) {
        if (static_cast<unsigned char>(byte) < 0x80) expected += byte;
      }
      Bytes copied(range.size() + 1, '#');
      char* end = copy_text(range.data(), range.data() + range.size(), copied.data());
      ASSERT_EQ(Bytes(copied.data(), end), expected) << name << " [" << from << ", " << to << ")";
      ASSERT_EQ(copied[expected.size()], '#') << "wrote past the text";
    }
  }
}

}  // namespace
}  // namespace flogscan
