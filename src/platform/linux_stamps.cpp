// What tells on Linux whether an open file changed: its stamp (size and last-write time), the
// wall clock those times come from, and an inotify watch of the file.
#include "platform/linux.hpp"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

namespace flogscan::platform {

OrError<FileStamp> file_stamp(const File& file) {
  struct stat status {};
  if (fstat(static_cast<int>(file.get()), &status) != 0) return {std::nullopt, os_error(errno)};
  FileStamp stamp;
  stamp.size = static_cast<std::uint64_t>(status.st_size);
  // Seconds and nanoseconds apart, so that no date overflows a sum of them.
  stamp.written = {static_cast<std::int64_t>(status.st_mtim.tv_sec),
                   static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
  return {stamp, {}};
}

FileTime read_file_clock() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return {static_cast<std::int64_t>(now.tv_sec), static_cast<std::int64_t>(now.tv_nsec)};
}

// File systems take their times from the coarse clock, which moves once a timer tick.
std::int64_t file_clock_tick() {
  constexpr std::int64_t most = 10'000'000;
  timespec tick{};
  if (clock_getres(CLOCK_REALTIME_COARSE, &tick) != 0 || tick.tv_sec != 0) return most;
  return std::clamp<std::int64_t>(tick.tv_nsec, 1, most);
}

void pause_for(std::int64_t nanoseconds) {
  timespec left{static_cast<time_t>(nanoseconds / 1'000'000'000),
                static_cast<long>(nanoseconds % 1'000'000'000)};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void release_write_watch(std::int64_t native) {
  close(static_cast<int>(native));
}

// An inotify watch of the file the descriptor stands for, set through its entry under /proc.
// Without /proc, or past the watches the system allows, there is none.
WriteWatch watch_writes(const File& file) {
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch < 0) return {};
  WriteWatch owner(watch);
  const std::string entry = descriptor_entry(static_cast<int>(file.get()));
  if (inotify_add_watch(watch, entry.c_str(), IN_MODIFY) < 0) return {};
  return owner;
}

// Reads the watch's events without waiting: a write, a truncation or a lost event (the queue
// overflowed) is a change; that the watch ended (the file's last name removed) is none.
OrError<bool> written_since(const WriteWatch& watch, const File&) {
  if (!watch.valid()) return {false, {}};
  alignas(inotify_event) char events[4096];
  for (;;) {
    const ssize_t got = read(static_cast<int>(watch.get()), events, sizeof events);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return {false, {}};
    if (got < 0) return {std::nullopt, os_error(errno)};
    if (got == 0) return {false, {}};
    for (ssize_t at = 0; at < got;) {
      inotify_event event{};
      std::memcpy(&event, events + at, sizeof event);
      if ((event.mask & (IN_MODIFY | IN_Q_OVERFLOW)) != 0) return {true, {}};
      at += static_cast<ssize_t>(sizeof event + event.len);
    }
  }
}

}  // namespace flogscan::platform
