#include "scan/workers.hpp"

#include <condition_variable>
#include <exception>
#include <new>
#include <thread>

namespace flogscan {

void share_chunks(ChunkQueue& queue, std::size_t chunks, std::size_t workers) {
  const std::lock_guard<std::mutex> hold(queue.lock);
  queue.regions.assign(workers, {});
  for (std::size_t worker = 0; worker < workers; ++worker) {
    queue.regions[worker].next = chunks * worker / workers;
    queue.regions[worker].end = chunks * (worker + 1) / workers;
  }
  queue.stopped = false;
}

std::optional<std::size_t> next_chunk(ChunkQueue& queue, std::size_t worker) {
  const std::lock_guard<std::mutex> hold(queue.lock);
  if (queue.stopped || queue.regions.empty()) return std::nullopt;
  ChunkQueue::Region& own = queue.regions[worker % queue.regions.size()];
  if (own.next < own.end) return own.next++;
  ChunkQueue::Region* fullest = nullptr;
  for (ChunkQueue::Region& region : queue.regions) {
    if (region.next < region.end &&
        (fullest == nullptr || region.end - region.next > fullest->end - fullest->next)) {
      fullest = &region;
    }
  }
  if (fullest == nullptr) return std::nullopt;
  return --fullest->end;
}

void stop_queue(ChunkQueue& queue) {
  const std::lock_guard<std::mutex> hold(queue.lock);
  queue.stopped = true;
}

namespace {

// Where the workers wait until all have been started: fetching their pages would hold up the
// making of the others' stacks. A mutex and a condition variable, whose wake-up no runtime
// loses.
struct StartGate {
  std::mutex lock;
  std::condition_variable opened_signal;
  bool opened = false;
  bool released = false;  // opened for the workers to end at once, not to work
};

// Waits until the gate opens; true when the worker is to work, false when it is to end.
bool wait_at(StartGate& gate) {
  std::unique_lock<std::mutex> hold(gate.lock);
  gate.opened_signal.wait(hold, [&] { return gate.opened; });
  return !gate.released;
}

// Opens the gate, for the workers to work or, with `release`, to end at once; a gate once
// opened stays as it was opened.
void open_gate(StartGate& gate, bool release) {
  {
    const std::lock_guard<std::mutex> hold(gate.lock);
    if (gate.opened) return;
    gate.opened = true;
    gate.released = release;
  }
  gate.opened_signal.notify_all();
}

// Opens the gate, if nothing has, when it goes out of scope, so that no started worker waits
// for good, whatever ended the starting; declared after the threads, it opens before they are
// joined.
struct GateOpener {
  StartGate& gate;
  ~GateOpener() { open_gate(gate, true); }
};

// The first exception of the workers, kept to be thrown once all have ended.
struct FirstFailure {
  std::mutex lock;
  std::exception_ptr failure;
};

void keep_failure(FirstFailure& first) {
  const std::lock_guard<std::mutex> hold(first.lock);
  if (!first.failure) first.failure = std::current_exception();
}

}  // namespace

void run_workers(std::size_t workers, const std::function<void(std::size_t worker)>& work) {
  StartGate gate;
  FirstFailure first;
  bool out_of_memory = false;
  const auto run_one = [&](std::size_t worker) {
    try {
      work(worker);
    } catch (...) {
      keep_failure(first);
    }
  };
  {
    // Joined before the caller goes on: helpers left to end on their own while it unmapped the
    // file and wrote the lines made the whole run slower.
    std::vector<std::jthread> helpers;
    helpers.reserve(workers > 1 ? workers - 1 : 0);
    GateOpener opener{gate};
    for (std::size_t worker = 1; worker < workers; ++worker) {
      try {
        helpers.emplace_back([&gate, &run_one, worker] {
          if (wait_at(gate)) run_one(worker);
        });
      } catch (const std::bad_alloc&) {
        out_of_memory = true;
        break;
      } catch (...) {
        break;  // a thread the system would not give: the others take its share
      }
    }
    if (out_of_memory) {
      open_gate(gate, true);
    } else {
      open_gate(gate, false);
      run_one(0);
    }
  }
  if (out_of_memory) throw std::bad_alloc();
  if (first.failure) std::rethrow_exception(first.failure);
}

}  // namespace flogscan
