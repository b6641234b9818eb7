// The scan's workers: how the chunks are shared out and taken, and how the workers start and
// end, failures included.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "scan/workers.hpp"

namespace flogscan {
namespace {

// Every chunk is handed out once: each worker takes its own region front to back while it
// lasts, then the last chunk of the region with the most left.
TEST(ChunkQueue, EveryChunkOnceOwnRegionFirst) {
  struct Row {
    std::size_t chunks, workers;
  };
  for (const Row& row : {Row{0, 1}, Row{1, 1}, Row{1, 3}, Row{7, 2}, Row{64, 8}, Row{10, 4}}) {
    SCOPED_TRACE(std::to_string(row.chunks) + " chunks, " + std::to_string(row.workers));
    ChunkQueue queue;
    share_chunks(queue, row.chunks, row.workers);
    // Worker 0 alone drains the queue: its own region in order, then the others' from their
    // ends.
    std::vector<std::size_t> taken;
    while (const std::optional<std::size_t> chunk = next_chunk(queue, 0)) taken.push_back(*chunk);
    EXPECT_EQ(std::set<std::size_t>(taken.begin(), taken.end()).size(), row.chunks);
    EXPECT_EQ(taken.size(), row.chunks);
    const std::size_t own = row.chunks / row.workers;
    for (std::size_t i = 0; i < own; ++i) EXPECT_EQ(taken[i], i);
    if (taken.size() > own) {
      // The first one taken from elsewhere is the last chunk of the fullest region, the first
      // such in order.
      std::size_t fullest_end = 0;
      std::size_t fullest_length = 0;
      for (std::size_t region = 1; region < row.workers; ++region) {
        const std::size_t begin = row.chunks * region / row.workers;
        const std::size_t end = row.chunks * (region + 1) / row.workers;
        if (end - begin > fullest_length) fullest_end = end, fullest_length = end - begin;
      }
      EXPECT_EQ(taken[own], fullest_end - 1);
    }
  }
}

TEST(ChunkQueue, StoppedQueueHandsOutNothing) {
  ChunkQueue queue;
  share_chunks(queue, 10, 2);
  EXPECT_EQ(next_chunk(queue, 1), 5u);
  stop_queue(queue);
  EXPECT_FALSE(next_chunk(queue, 0));
  EXPECT_FALSE(next_chunk(queue, 1));
}

// Every worker runs once, worker 0 on the calling thread.
TEST(Workers, EachRunsOnceTheFirstHere) {
  for (std::size_t workers : {1u, 2u, 5u}) {
    std::vector<std::atomic<int>> runs(workers);
    std::thread::id first;
    run_workers(workers, [&](std::size_t worker) {
      ++runs[worker];
      if (worker == 0) first = std::this_thread::get_id();
    });
    for (const auto& count : runs) EXPECT_EQ(count.load(), 1);
    EXPECT_EQ(first, std::this_thread::get_id());
  }
}

// The first failure of any worker comes out once all have ended, memory as memory.
TEST(Workers, FailureComesOutAfterAllEnded) {
  for (std::size_t failing : {0u, 2u}) {
    std::atomic<int> ended{0};
    EXPECT_THROW(run_workers(4,
                             [&](std::size_t worker) {
                               if (worker == failing) {
                                 ++ended;
                                 throw std::bad_alloc();
                               }
                               std::this_thread::sleep_for(std::chrono::milliseconds(20));
                               ++ended;
                             }),
                 std::bad_alloc);
    EXPECT_EQ(ended.load(), 4);
  }
  EXPECT_THROW(run_workers(3,
                           [](std::size_t worker) {
                             if (worker == 1) throw std::runtime_error("worker 1");
                           }),
               std::runtime_error);
}

}  // namespace
}  // namespace flogscan
