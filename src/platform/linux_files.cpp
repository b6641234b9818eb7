// Paths, entries and files on Linux: the working folder and its final path, what an entry is,
// the opens of the target and the report, their identities, the report's lock and its writes.
#include "platform/linux.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace flogscan::platform {

const PathConventions path_conventions{false, false};

OrError<Path> working_directory() {
  std::string buffer(256, '\0');
  for (;;) {
    if (retry_interrupted(getcwd, buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::strlen(buffer.c_str()));
      return Path{std::move(buffer)};
    }
    if (errno != ERANGE) return pass_on(os_error(errno));
    buffer.resize(buffer.size() * 2);
  }
}

namespace {

// The folder opened one name at a time from the root or the working directory, links
// followed, so that no name handed to the system is longer than its own.
int open_folder_by_parts(const std::string& folder) {
  int current = retry_interrupted(open, folder.starts_with('/') ? "/" : ".",
                                  O_PATH | O_DIRECTORY | O_CLOEXEC);
  std::size_t at = 0;
  while (current >= 0 && at < folder.size()) {
    const std::size_t end = std::min(folder.find('/', at), folder.size());
    if (end > at) {
      const std::string name = folder.substr(at, end - at);
      const int next =
          retry_interrupted(openat, current, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      const int saved = errno;
      close(current);
      errno = saved;
      current = next;
    }
    at = end + 1;
  }
  return current;
}

}  // namespace

OrError<Path> final_path_of_folder(const Path& folder) {
  char* resolved = retry_interrupted(realpath, folder.units.c_str(), nullptr);
  if (resolved != nullptr) {
    Path path{resolved};
    std::free(resolved);
    return path;
  }
  if (errno != ENAMETOOLONG) return pass_on(os_error(errno));
  // realpath stops at PATH_MAX. The system itself knows where a folder is whatever its depth:
  // the folder is entered, asked for its path (getcwd gives it with links resolved) and left.
  const int back = retry_interrupted(open, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (back < 0) return pass_on(os_error(errno));
  const int inside = open_folder_by_parts(folder.units);
  if (inside < 0 || retry_interrupted(fchdir, inside) != 0) {
    const OsError error = os_error(errno);
    if (inside >= 0) close(inside);
    close(back);
    return pass_on(error);
  }
  close(inside);
  OrError<Path> path = working_directory();
  const bool returned = retry_interrupted(fchdir, back) == 0;
  const int saved = errno;
  close(back);
  if (!returned) return pass_on(os_error(saved));
  return path;
}

// What stat says of the entry, links followed.
OrError<EntryKind> entry_kind(const Path& path) {
  struct stat status {};
  if (retry_interrupted(stat, path.units.c_str(), &status) != 0) return pass_on(os_error(errno));
  if (S_ISREG(status.st_mode)) return EntryKind::file;
  if (S_ISDIR(status.st_mode)) return EntryKind::folder;
  return EntryKind::other;
}

std::string descriptor_entry(int descriptor) {
  return "/proc/self/fd/" + std::to_string(descriptor);
}

void release_file(std::intptr_t native) {
  close(static_cast<int>(native));
}

namespace {
// Clears O_NONBLOCK on an open file, so that its reads and writes wait as usual.
OrError<> make_blocking(int descriptor) {
  const int flags = retry_interrupted(fcntl, descriptor, F_GETFL);
  if (flags < 0 || retry_interrupted(fcntl, descriptor, F_SETFL, flags & ~O_NONBLOCK) < 0) {
    return pass_on(os_error(errno));
  }
  return {};
}

// Opens `name` without waiting and, while a lease on it is being broken (EWOULDBLOCK), tries
// again after a pause, until its holder lets go or the system breaks it: the wait of an open
// that blocks, without the risk of blocking on a FIFO put in the file's place. -1 with errno
// when the open fails otherwise, or the name no longer names a regular file.
int open_waiting_for_leases(const char* name, int flags, mode_t mode) {
  std::int64_t pause = 1'000'000;  // 1 ms, doubled up to 64 ms
  for (;;) {
    const int descriptor = retry_interrupted(open, name, flags | O_NONBLOCK, mode);
    if (descriptor >= 0 || errno != EWOULDBLOCK) return descriptor;
    struct stat status {};
    if (retry_interrupted(stat, name, &status) != 0 || !S_ISREG(status.st_mode)) {
      errno = EWOULDBLOCK;
      return -1;
    }
    pause_for(pause);
    pause = std::min<std::int64_t>(pause * 2, 64'000'000);
  }
}

// Opens `path` with `flags`, without waiting unless it is a regular file. Without O_NONBLOCK a
// FIFO would hold the open until a process opens its other end, for good if none does; with
// it, a regular file that another program holds a lease on (a file server's oplock or
// delegation) would refuse the open at once instead of having the lease broken and waited
// for, as any program's open does. Checking the path and then opening it would leave a moment
// for a FIFO to be put in the file's place, so the file is located with O_PATH (which opens
// nothing and never waits), examined, and opened through that descriptor's entry under /proc:
// the very file examined, whatever the path names by then. What that entry opens is checked
// to be that file before anything is emptied, as /proc may be another file system than the
// system's own.
OrError<File> open_by_kind(const Path& path, int flags, mode_t mode) {
  const char* name = path.units.c_str();
  // Nothing was there to locate, yet the open that followed met a leased file: that file
  // came into being in between, and is located anew, once.
  for (int attempt = 0;; ++attempt) {
    const int located = retry_interrupted(open, name, O_PATH | O_CLOEXEC);
    if (located < 0) {
      // Nothing to examine (a missing file, or a folder on the way that refuses): the open
      // itself creates the file or gives the error. What it meets is not known, so it stays
      // non-blocking.
      const int descriptor = retry_interrupted(open, name, flags | O_NONBLOCK, mode);
      if (descriptor >= 0) return File(descriptor);
      if (errno != EWOULDBLOCK || attempt > 0) return pass_on(os_error(errno));
      continue;
    }
    const File location(located);
    struct stat found {};
    if (retry_interrupted(fstat, located, &found) != 0) return pass_on(os_error(errno));
    const bool regular = S_ISREG(found.st_mode);
    const int reopen = (flags & ~O_CREAT) | (regular ? 0 : O_NONBLOCK);
    int descriptor = retry_interrupted(open, descriptor_entry(located).c_str(), reopen);
    if (descriptor < 0 && errno == ENOENT) {
      // An open file's entry is missing only where /proc is not mounted: the path is opened
      // as it is, a regular file so that a lease on it is waited for.
      descriptor = regular ? open_waiting_for_leases(name, flags, mode)
                           : retry_interrupted(open, name, flags | O_NONBLOCK, mode);
      if (descriptor < 0) return pass_on(os_error(errno));
      return File(descriptor);
    }
    if (descriptor < 0) return pass_on(os_error(errno));
    File file(descriptor);
    struct stat opened {};
    if (retry_interrupted(fstat, descriptor, &opened) != 0) return pass_on(os_error(errno));
    if (opened.st_dev != found.st_dev || opened.st_ino != found.st_ino) {
      return pass_on(
          os_error(ESTALE, "the entry of its descriptor under /proc opened another file"));
    }
    return file;
  }
}

}  // namespace

OrError<File> open_for_reading(const Path& path) {
  // The flag that `open_by_kind` leaves on a FIFO is cleared once the file is open.
  OrError<File> opened = open_by_kind(path, O_RDONLY | O_CLOEXEC, 0);
  if (!opened) return opened;
  if (OrError<> blocking = make_blocking(static_cast<int>(opened->get())); !blocking) {
    return pass_on(blocking.error());
  }
  return opened;
}

OrError<File> open_for_writing(const Path& path) {
  // A FIFO without a reader fails the open (ENXIO) instead of holding it for good.
  OrError<File> opened = open_by_kind(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (!opened) return opened;
  if (OrError<> blocking = make_blocking(static_cast<int>(opened->get())); !blocking) {
    return pass_on(blocking.error());
  }
  return opened;
}

OrError<> empty_file(File& file) {
  const int descriptor = static_cast<int>(file.get());
  struct stat status {};
  if (retry_interrupted(fstat, descriptor, &status) != 0) return pass_on(os_error(errno));
  if (!S_ISREG(status.st_mode)) return {};
  if (retry_interrupted(ftruncate, descriptor, 0) != 0) return pass_on(os_error(errno));
  return {};
}

OrError<FileIdentity> file_identity(const File& file) {
  struct stat status {};
  if (retry_interrupted(fstat, static_cast<int>(file.get()), &status) != 0) {
    return pass_on(os_error(errno));
  }
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev), 0,
                      static_cast<std::uint64_t>(status.st_ino)};
}

// Another holder makes flock refuse at once (EWOULDBLOCK), and the record lock (EAGAIN, or
// EACCES as some systems say it); every other refusal means the file takes no such lock (a file
// system without them, a descriptor of a kind that has none). The record lock is one of the
// open file's own (OFD), as flock is, which a second open of this process does not share and
// which the process's other closes of the file do not drop; it meets the record lock that
// Wine's server takes for flogscan.exe's LockFileEx of the same byte. While another holds the
// record lock, the flock is let go again, so that no run holds one lock while it waits for the
// other.
LockState try_lock_exclusive(const File& file) {
  const int descriptor = static_cast<int>(file.get());
  LockState runs = LockState::taken;
  if (retry_interrupted(flock, descriptor, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return LockState::held_elsewhere;
    runs = LockState::not_possible;
  }
  struct flock far_byte {};
  far_byte.l_type = F_WRLCK;
  far_byte.l_whence = SEEK_SET;
  far_byte.l_start = 0x7FFFFFFFFFFFFFFE;
  far_byte.l_len = 1;
  if (retry_interrupted(fcntl, descriptor, F_OFD_SETLK, &far_byte) == 0) return LockState::taken;
  if (errno == EAGAIN || errno == EACCES) {
    if (runs == LockState::taken) (void)retry_interrupted(flock, descriptor, LOCK_UN);
    return LockState::held_elsewhere;
  }
  return runs;
}

OrError<std::uint64_t> write_some(File& file, std::span<const char> data) {
  for (;;) {
    const ssize_t written = write(static_cast<int>(file.get()), data.data(), data.size());
    if (written >= 0) return static_cast<std::uint64_t>(written);
    if (errno != EINTR) return pass_on(os_error(errno));
  }
}

OrError<> close_file(File& file) {
  if (!file.valid()) return {};
  const int result = close(static_cast<int>(file.release()));
  if (result != 0 && errno != EINTR) return pass_on(os_error(errno));
  return {};
}

}  // namespace flogscan::platform
