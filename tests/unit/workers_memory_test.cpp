// The scan's workers when memory runs out while they are being started: a program of its own,
// as it replaces the allocation of the whole program (failing_new.cpp) to make one fail.
#include <gtest/gtest.h>

#include <atomic>
#include <new>

#include "scan/workers.hpp"

// Set to n, the calling thread's n-th allocation from then on fails (failing_new.cpp).
extern thread_local int allocations_before_failure;

namespace flogscan {
namespace {

// Whichever allocation of the starting fails, the workers started so far are let go without
// working and waited for, and the failure comes out as memory: no worker waits for good and
// none works. Once the failure comes later than the starting, every worker works once.
TEST(Workers, MemoryThatRunsOutWhileTheyStartEndsThemAll) {
  int failures = 0;
  for (int allocation = 1; allocation <= 12; ++allocation) {
    SCOPED_TRACE(allocation);
    std::atomic<int> runs{0};
    bool out_of_memory = false;
    allocations_before_failure = allocation;
    try {
      run_workers(6, [&](std::size_t) { ++runs; });
    } catch (const std::bad_alloc&) {
      out_of_memory = true;
    }
    allocations_before_failure = 0;
    EXPECT_EQ(runs.load(), out_of_memory ? 0 : 6);
    failures += out_of_memory ? 1 : 0;
  }
  EXPECT_GE(failures, 2);
}

}  // namespace
}  // namespace flogscan
