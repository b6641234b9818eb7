// The plan of a scan: how a file is shared out, for each size and number of processors (the
// plan of a run, from the processors this process may use, is scan_test's).
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "scan/plan.hpp"

namespace flogscan {
namespace {

// A run shares its bytes out whole, among no more workers than it has chunks of bytes, in
// chunks small enough that a slow worker leaves its share to the others, and leaves a small
// file to one worker.
TEST(Plan, CoversTheFile) {
  struct Row {
    std::size_t size, processors, workers;
  };
  const Row rows[] = {
      {0, 8, 1},
      {1, 8, 1},
      {100, 8, 1},
      {std::size_t{1} << 20, 8, 1},
      {std::size_t{8} << 20, 8, 2},
      {std::size_t{64} << 20, 8, 8},
      {std::size_t{64} << 20, 2, 2},
      {std::size_t{64} << 20, 1, 1},
      {std::size_t{64} << 20, 0, 1},
      {(std::size_t{512} << 20) + 13, 8, 8},
      {(std::size_t{512} << 20) + 13, 64, 8},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.size << " bytes, " << row.processors << " processors");
    const ScanPlan plan = plan_scan(row.size, row.processors, VectorWidth::sse2);
    EXPECT_EQ(plan.workers, row.workers);
    const std::size_t chunks =
        std::max<std::size_t>(1, (row.size + plan.chunk_bytes - 1) / plan.chunk_bytes);
    EXPECT_EQ(plan.chunk_bytes % 64, 0u);  // chunk edges on cache lines
    EXPECT_GE(chunks, plan.workers);
    EXPECT_LE(plan.chunk_bytes, std::size_t{8} << 20);
    if (plan.workers > 1) {
      EXPECT_GE(chunks, 2 * plan.workers);  // a worker done early takes over another's end
    }
    EXPECT_EQ(plan.width, VectorWidth::sse2);
  }
}

}  // namespace
}  // namespace flogscan
