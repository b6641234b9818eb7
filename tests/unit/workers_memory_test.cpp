// The scan's workers when memory runs out while they are being started: a program of its own,
// as it replaces the allocation of the whole program to make one fail.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "scan/workers.hpp"

namespace {

// The allocations of this thread left before the next one fails (0: none fails).
thread_local int allocations_before_failure = 0;

}  // namespace

void* operator new(std::size_t size) {
  if (allocations_before_failure > 0 && --allocations_before_failure == 0) {
    throw std::bad_alloc();
  }
  if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
  throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}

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
