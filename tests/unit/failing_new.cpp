// The allocation of the whole program, replaced for the test that makes one fail: a file of
// its own, so that no call of `new` or `delete` is seen, inlined, beside malloc and free.
#include <cstdlib>
#include <new>

// The allocations of this thread left before the next one fails (0: none fails).
thread_local int allocations_before_failure = 0;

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
