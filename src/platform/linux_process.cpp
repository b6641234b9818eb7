// The process on Linux: its command line, the monotonic clock and the exit.
#include "platform/linux.hpp"

#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace flogscan::platform {

int saved_argc = 0;
char** saved_argv = nullptr;

std::vector<Path> command_line() {
  std::vector<Path> entries;
  entries.reserve(static_cast<std::size_t>(saved_argc > 0 ? saved_argc : 1));
  for (int i = 0; i < saved_argc; ++i) entries.push_back(Path{saved_argv[i]});
  if (entries.empty()) {
    std::string own(PATH_MAX, '\0');
    const ssize_t length = retry_interrupted(readlink, "/proc/self/exe", own.data(), own.size());
    own.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    entries.push_back(Path{std::move(own)});
  }
  return entries;
}

ClockReading read_clock() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return {static_cast<std::uint64_t>(now.tv_sec), static_cast<std::uint32_t>(now.tv_nsec)};
}

void exit_process(int status) {
  // Every exit comes from the main thread, the workers having ended (the fault guard's
  // leaves by _exit); std::exit then runs no handler that another thread could race.
  std::exit(status);  // NOLINT(concurrency-mt-unsafe)
}

// A terminal outlives the programs it runs, so nothing has to be held open here.
void hold_console_at_exit(std::string_view) {}

}  // namespace flogscan::platform
