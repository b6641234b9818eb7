// The scan's workers: threads that share the chunks of one file out among themselves, the
// calling thread among them.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace flogscan {

// The chunks of a scan by their indexes, shared out as contiguous regions, one per worker:
// a worker takes its own region's chunks front to back, so that its reads run on as the
// system's read-ahead expects; once its region is done it takes the last chunk of the region
// with the most left, so that a worker held up leaves its share to the others.
struct ChunkQueue {
  struct Region {
    std::size_t next = 0;  // the first chunk not yet taken
    std::size_t end = 0;   // one past the last chunk not yet taken
  };
  std::mutex lock;
  std::vector<Region> regions;
  bool stopped = false;
};

// Shares `chunks` chunks out among `workers` regions of nearly equal length, in order.
void share_chunks(ChunkQueue& queue, std::size_t chunks, std::size_t workers);

// The next chunk for worker `worker`, or nothing once every chunk is taken or the queue is
// stopped.
std::optional<std::size_t> next_chunk(ChunkQueue& queue, std::size_t worker);

// Hands out no more chunks, so that every worker ends after its current one.
void stop_queue(ChunkQueue& queue);

// Runs `work(worker)` for the workers 0 to `workers` - 1, worker 0 on the calling thread, the
// others on threads of their own, none before all are started; returns once all have ended.
// A thread that cannot be started leaves its share to the others (the work must take its
// chunks from a queue); when memory is what failed, the started workers are released, ended
// and waited for, and std::bad_alloc is thrown here. The first exception a work throws is
// thrown here too, once every worker has ended.
void run_workers(std::size_t workers, const std::function<void(std::size_t worker)>& work);

}  // namespace flogscan
