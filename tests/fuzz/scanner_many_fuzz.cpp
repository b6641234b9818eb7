// The marker scanner where a file holds about as many finds as the scanner collects in its
// first pass over the bytes (65,536), so that the hand-over to the later search falls among
// the fuzzed bytes. The content is a run of short FLog entries, the last marker left open
// so that its entry reaches into what follows, then the fuzzed bytes after the first; the
// first byte moves the hand-over by up to 63 finds either way.
#include <cstdint>
#include <string_view>
#include <vector>

#include "scanner_check.hpp"

namespace {

constexpr std::size_t collected_in_first_pass = std::size_t{1} << 16;
constexpr std::string_view filler{"[FLog::\0", 8};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t fillers = collected_in_first_pass - 64 + data[0] % 128;
  std::vector<std::uint8_t> content;
  content.reserve(fillers * filler.size() - 1 + size - 1);  // exactly, so overreads show
  for (std::size_t i = 0; i + 1 < fillers; ++i)
    content.insert(content.end(), filler.begin(), filler.end());
  content.insert(content.end(), filler.begin(), filler.end() - 1);
  content.insert(content.end(), data + 1, data + size);
  fuzz::check_scan(content);
  return 0;
}
