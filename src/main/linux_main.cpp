// The process's entry on Linux.
#include <signal.h>
#include <sys/resource.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "platform/linux.hpp"
#include "run/run.hpp"

// The process's entry: keeps the arguments for `command_line`, runs the program and ends
// with the run's status.
int main(int argc, char** argv) {
  flogscan::platform::saved_argc = argc;
  flogscan::platform::saved_argv = argv;
  // A closed pipe and a write past the file-size limit must surface as failed writes (EPIPE,
  // EFBIG), which stop the run with their diagnostic, rather than end it by a signal.
  // Neither can fail for these signals.
  (void)flogscan::platform::retry_interrupted(signal, SIGPIPE, SIG_IGN);
  (void)flogscan::platform::retry_interrupted(signal, SIGXFSZ, SIG_IGN);
#if defined(__GLIBC__)
  // The scan's workers take the memory for their finds and copied texts in blocks of up to
  // 1 MiB. glibc would map each such block on its own, and each mapping and unmapping holds up
  // the page faults of every other worker; taken from the workers' arenas they do not.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);  // NOLINT(concurrency-mt-unsafe): before any thread
  // Under a limit on the address space, one arena for every thread: glibc would open one per
  // worker, each reserving 64 MiB of address space for a few blocks, so that a run that
  // completes on one worker would run out of memory on eight. Without such a limit a
  // reservation costs nothing, and arenas of their own measured 3 % faster on a file of a
  // million finds.
  rlimit address_space{};
  if (flogscan::platform::retry_interrupted(getrlimit, RLIMIT_AS, &address_space) == 0 &&
      address_space.rlim_cur != RLIM_INFINITY) {
    mallopt(M_ARENA_MAX, 1);  // NOLINT(concurrency-mt-unsafe): before any thread
  }
#endif
  flogscan::platform::exit_process(flogscan::run());
}
