// What tells on Linux whether an open file changed, and what keeps writers out of it: its
// stamp (size, last-write and status-change times), the wall clock those times come from, an
// inotify watch of the file, and a read lease on it.
#include "platform/linux.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

namespace flogscan::platform {

namespace {

FileTime file_time(const statx_timestamp& time) {
  return {static_cast<std::int64_t>(time.tv_sec), static_cast<std::int64_t>(time.tv_nsec)};
}

// Seconds and nanoseconds apart, so that no date overflows a sum of them.
FileTime file_time(const timespec& time) {
  return {static_cast<std::int64_t>(time.tv_sec), static_cast<std::int64_t>(time.tv_nsec)};
}

}  // namespace

// statx with AT_STATX_FORCE_SYNC has FUSE, NFS and CIFS fetch the attributes from the file
// system itself, where fstat would give those the kernel cached; fstat serves where statx is
// missing (ENOSYS) or a sandbox refuses it (EPERM), or gives less than the stamp needs.
OrError<FileStamp> file_stamp(const File& file) {
  const int descriptor = static_cast<int>(file.get());
  constexpr unsigned int needed = STATX_SIZE | STATX_MTIME | STATX_CTIME;
  struct statx fresh {};
  if (retry_interrupted(statx, descriptor, "", AT_EMPTY_PATH | AT_STATX_FORCE_SYNC, needed,
                        &fresh) == 0) {
    if ((fresh.stx_mask & needed) == needed) {
      return FileStamp{fresh.stx_size, file_time(fresh.stx_mtime), file_time(fresh.stx_ctime)};
    }
  } else if (errno != ENOSYS && errno != EPERM) {
    return pass_on(os_error(errno));
  }
  struct stat status {};
  if (retry_interrupted(fstat, descriptor, &status) != 0) return pass_on(os_error(errno));
  return FileStamp{static_cast<std::uint64_t>(status.st_size), file_time(status.st_mtim),
                   file_time(status.st_ctim)};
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

namespace {

// The file systems of a local disk or of memory, by the magic number statfs gives them, whose
// every write goes through this kernel and so breaks a lease: ext2, ext3 and ext4, XFS, Btrfs,
// tmpfs, ramfs, F2FS, bcachefs, JFS, ReiserFS, NILFS2, FAT, exFAT, NTFS (the kernel's two
// drivers), HFS, HFS+, UDF, and the read-only ISO 9660, SquashFS and EROFS. Any other (FUSE,
// overlays, 9p, NFS, SMB, Ceph, the cluster file systems of shared disks, ...) may be written
// beside this kernel, or beneath it.
constexpr std::array<std::uint32_t, 20> local_file_systems{
    0xEF53,     0x58465342, 0x9123683E, 0x01021994, 0x858458F6, 0xF2F52010, 0xCA451A4E,
    0x3153464A, 0x52654973, 0x3434,     0x4D44,     0x2011BAB0, 0x5346544E, 0x7366746E,
    0x4244,     0x482B,     0x15013346, 0x9660,     0x73717368, 0xE0F5E1E2};

// Whether every write to the open file goes through this kernel: its file system is one of a
// local disk's. What cannot be told counts as no.
bool every_write_passes_here(int descriptor) {
  struct statfs system {};
  if (retry_interrupted(fstatfs, descriptor, &system) != 0) return false;
  const auto type = static_cast<std::uint32_t>(system.f_type);
  return std::find(local_file_systems.begin(), local_file_systems.end(), type) !=
         local_file_systems.end();
}

}  // namespace

// A read lease. Its break is signalled to the holder, by default with SIGIO, whose default
// action would end the process: the signal is blocked instead (the workers, started later,
// inherit the mask) and the lease's state read at the check, as a break that is pending and one
// that is done look alike there.
WriterExclusion keep_writers_out(const File& file) {
  const int descriptor = static_cast<int>(file.get());
  sigset_t lease_signal;
  sigemptyset(&lease_signal);
  sigaddset(&lease_signal, SIGIO);
  if (pthread_sigmask(SIG_BLOCK, &lease_signal, nullptr) != 0) return WriterExclusion::not_possible;
  if (retry_interrupted(fcntl, descriptor, F_SETSIG, SIGIO) != 0) {
    return WriterExclusion::not_possible;
  }
  if (retry_interrupted(fcntl, descriptor, F_SETLEASE, F_RDLCK) == 0) {
    // Held all the same where writes may come from beside the kernel: it holds up those that
    // pass through it.
    return every_write_passes_here(descriptor) ? WriterExclusion::kept_out
                                               : WriterExclusion::partly_kept_out;
  }
  // Refused while any process has the file open for writing, or mapped shared and writable.
  if (errno == EAGAIN) return WriterExclusion::writers_present;
  // Another user's file (EACCES), a file system without leases (EINVAL, ENOSYS), or any other
  // refusal: the run goes on without, as the stamp and the watch still tell.
  return WriterExclusion::not_possible;
}

OrError<bool> writers_kept_out(const File& file) {
  const int lease = retry_interrupted(fcntl, static_cast<int>(file.get()), F_GETLEASE);
  if (lease < 0) return pass_on(os_error(errno));
  return lease == F_RDLCK;
}

namespace {

// The watch is the inotify descriptor in the low half of its number and the number of its one
// watch in the high half.
int watch_descriptor(std::int64_t native) {
  return static_cast<int>(native & 0xFFFFFFFF);
}
int watch_number(std::int64_t native) {
  return static_cast<int>(native >> 32);
}

}  // namespace

// The watch ends here, and the system lets go of it on its own time; the descriptor is left to
// the process's end. Closing it at once would wait for that letting go (a timer tick and a
// grace period of the kernel's, up to 20 ms measured) on the run's way, where the progress
// lines and the report can overlap it instead.
void release_write_watch(std::int64_t native) {
  (void)retry_interrupted(inotify_rm_watch, watch_descriptor(native), watch_number(native));
}

// An inotify watch of the file the descriptor stands for, set through its entry under /proc.
// Without /proc, or past the watches the system allows, there is none.
WriteWatch watch_writes(const File& file) {
  const int descriptor = retry_interrupted(inotify_init1, IN_NONBLOCK | IN_CLOEXEC);
  if (descriptor < 0) return {};
  const std::string entry = descriptor_entry(static_cast<int>(file.get()));
  const int number =
      retry_interrupted(inotify_add_watch, descriptor, entry.c_str(), std::uint32_t{IN_MODIFY});
  if (number < 0) {
    close(descriptor);  // no watch was set, so nothing is waited for
    return {};
  }
  return WriteWatch(static_cast<std::int64_t>(number) << 32 | descriptor);
}

// Reads the watch's events without waiting: a write, a truncation or a lost event (the queue
// overflowed) is a change; that the watch ended (the file's last name removed) is none. Every
// event waiting is read, so that the watch starts afresh from here.
OrError<bool> written_since(WriteWatch& watch, const File&) {
  if (!watch.valid()) return false;
  alignas(inotify_event) char events[4096];
  bool written = false;
  for (;;) {
    const ssize_t got = read(watch_descriptor(watch.get()), events, sizeof events);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return written;
    if (got < 0) return pass_on(os_error(errno));
    if (got == 0) return written;
    for (ssize_t at = 0; at < got;) {
      inotify_event event{};
      std::memcpy(&event, events + at, sizeof event);
      written = written || (event.mask & (IN_MODIFY | IN_Q_OVERFLOW)) != 0;
      at += static_cast<ssize_t>(sizeof event + event.len);
    }
  }
}

}  // namespace flogscan::platform
