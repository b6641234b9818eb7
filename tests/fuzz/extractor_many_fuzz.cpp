// The extractor where a file holds about 65,536 finds, so that every chunk of the
// shared-out scan holds many and its edges fall among entries. The content is a run of short
// FLog entries, the last marker left open so that its entry reaches into what follows, then
// the fuzzed bytes after the first; the first byte moves the count by up to 63 finds either
// way.
#include <cstdint>
#include <string_view>
#include <vector>

#include "extractor_check.hpp"

namespace {

constexpr std::size_t about_as_many_finds = std::size_t{1} << 16;
constexpr std::string_view filler{"[FLog::\0", 8};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t fillers = about_as_many_finds - 64 + data[0] % 128;
  std::vector<std::uint8_t> content;
  content.reserve(fillers * filler.size() - 1 + size - 1);  // exactly, so overreads show
  for (std::size_t i = 0; i + 1 < fillers; ++i)
    content.insert(content.end(), filler.begin(), filler.end());
  content.insert(content.end(), filler.begin(), filler.end() - 1);
  content.insert(content.end(), data + 1, data + size);
  fuzz::check_scan(content);
  return 0;
}
