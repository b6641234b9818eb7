// The process on Linux: its command line, the monotonic clock, the standard streams (a pair of
// descriptors) and the exit.
#include "platform/linux.hpp"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

namespace flogscan::platform {

const PathConventions path_conventions{false, false};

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

OrError<> write_stream(Stream stream, std::string_view text) {
  const int descriptor = stream == Stream::output ? STDOUT_FILENO : STDERR_FILENO;
  while (!text.empty()) {
    const ssize_t written = write(descriptor, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A stream left non-blocking by whoever set it up is only full for now: wait until
        // its reader makes room.
        pollfd ready{descriptor, POLLOUT, 0};
        if (poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
      }
      return failed(os_error(errno));
    }
    if (written == 0) return failed(write_zero_error());
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

void exit_process(int status) {
  // Every exit comes from the main thread, the workers having ended (the fault guard's
  // leaves by _exit); std::exit then runs no handler that another thread could race.
  std::exit(status);  // NOLINT(concurrency-mt-unsafe)
}

// A terminal outlives the programs it runs, so nothing has to be held open here.
void hold_console_at_exit(std::string_view) {}

}  // namespace flogscan::platform
