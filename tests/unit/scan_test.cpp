// The scan's own choices, apart from what it finds (which the extractor's tests check through
// a whole extraction): how a run shares out a file.
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "fake_platform.hpp"
#include "scan/scan.hpp"

namespace flogscan {
namespace {

// A run shares its bytes out whole, among no more workers than it has chunks of bytes, in
// chunks small enough that a slow worker leaves its share to the others, and leaves a small
// file to one worker.
TEST(Scan, PlanOfARunCoversTheFile) {
  for (const auto& [size, processors] :
       std::vector<std::pair<std::size_t, std::size_t>>{{0, 8},
                                                        {1, 8},
                                                        {100, 8},
                                                        {std::size_t{1} << 20, 8},
                                                        {std::size_t{64} << 20, 8},
                                                        {std::size_t{64} << 20, 2},
                                                        {std::size_t{64} << 20, 1},
                                                        {(std::size_t{512} << 20) + 13, 8},
                                                        {(std::size_t{512} << 20) + 13, 64}}) {
    fake::reset();
    fake::state().processors = processors;
    const ScanPlan plan = plan_scan(size);
    SCOPED_TRACE(size);
    SCOPED_TRACE(processors);
    EXPECT_GE(plan.workers, 1u);
    EXPECT_LE(plan.workers, std::min<std::size_t>(processors, 8));
    const std::size_t chunks =
        std::max<std::size_t>(1, (size + plan.chunk_bytes - 1) / plan.chunk_bytes);
    EXPECT_EQ(plan.chunk_bytes % 64, 0u);  // chunk edges on cache lines
    EXPECT_LE(plan.workers, chunks);
    EXPECT_LE(plan.chunk_bytes, std::size_t{8} << 20);
    EXPECT_EQ(plan.width, vector_widths().back());
    if (size <= (std::size_t{1} << 20)) {
      EXPECT_EQ(plan.workers, 1u);
    }
  }
}

}  // namespace
}  // namespace flogscan
