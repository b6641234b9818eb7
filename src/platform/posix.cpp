// The platform layer on POSIX systems (Linux): paths are byte strings and the console is a
// pair of file descriptors.
#include "platform/posix.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace flogscan::platform {

const PathConventions path_conventions{false, false};

int saved_argc = 0;
char** saved_argv = nullptr;

namespace {

// The kind of an errno value.
ErrorKind error_kind(int code) {
  switch (code) {
    case ENOENT:
      return ErrorKind::not_found;
    case EACCES:
    case EPERM:
      return ErrorKind::permission_denied;
    case EEXIST:
      return ErrorKind::already_exists;
    case EISDIR:
      return ErrorKind::is_a_directory;
    case ENOTDIR:
      return ErrorKind::not_a_directory;
    case ENOSPC:
      return ErrorKind::storage_full;
    case EDQUOT:
      return ErrorKind::quota_exceeded;
    case EROFS:
      return ErrorKind::read_only_filesystem;
    case EPIPE:
      return ErrorKind::broken_pipe;
    case EINTR:
      return ErrorKind::interrupted;
    case EINVAL:
      return ErrorKind::invalid_input;
    case ENOMEM:
      return ErrorKind::out_of_memory;
    case EBADF:
      return ErrorKind::bad_file_descriptor;
    case EBUSY:
      return ErrorKind::resource_busy;
    case ENAMETOOLONG:
      return ErrorKind::invalid_filename;
    case ELOOP:
      return ErrorKind::filesystem_loop;
    case EIO:
      return ErrorKind::input_output_error;
    case ETXTBSY:
      return ErrorKind::executable_file_busy;
    case EFBIG:
      return ErrorKind::file_too_large;
    case EAGAIN:
      return ErrorKind::would_block;
    default:
      return ErrorKind::uncategorized;
  }
}

}  // namespace

OsError os_error(int code) {
  return OsError{code, error_kind(code), std::strerror(code)};
}

OrError<Path> working_directory() {
  std::string buffer(256, '\0');
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::strlen(buffer.c_str()));
      return {Path{std::move(buffer)}, {}};
    }
    if (errno != ERANGE) return {std::nullopt, os_error(errno)};
    buffer.resize(buffer.size() * 2);
  }
}

namespace {

// The folder opened one name at a time from the root or the working directory, links
// followed, so that no name handed to the system is longer than its own.
int open_folder_by_parts(const std::string& folder) {
  int current = open(folder.starts_with('/') ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  std::size_t at = 0;
  while (current >= 0 && at < folder.size()) {
    const std::size_t end = std::min(folder.find('/', at), folder.size());
    if (end > at) {
      const std::string name = folder.substr(at, end - at);
      const int next = openat(current, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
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
  char* resolved = realpath(folder.units.c_str(), nullptr);
  if (resolved != nullptr) {
    Path path{resolved};
    std::free(resolved);
    return {std::move(path), {}};
  }
  if (errno != ENAMETOOLONG) return {std::nullopt, os_error(errno)};
  // realpath stops at PATH_MAX. The system itself knows where a folder is whatever its depth:
  // the folder is entered, asked for its path (getcwd gives it with links resolved) and left.
  const int back = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (back < 0) return {std::nullopt, os_error(errno)};
  const int inside = open_folder_by_parts(folder.units);
  if (inside < 0 || fchdir(inside) != 0) {
    const OsError error = os_error(errno);
    if (inside >= 0) close(inside);
    close(back);
    return {std::nullopt, error};
  }
  close(inside);
  OrError<Path> path = working_directory();
  const bool returned = fchdir(back) == 0;
  const int saved = errno;
  close(back);
  if (!returned) return {std::nullopt, os_error(saved)};
  return path;
}

std::vector<Path> command_line() {
  std::vector<Path> entries;
  for (int i = 0; i < saved_argc; ++i) entries.push_back(Path{saved_argv[i]});
  if (entries.empty()) {
    std::string own(PATH_MAX, '\0');
    const ssize_t length = readlink("/proc/self/exe", own.data(), own.size());
    own.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    entries.push_back(Path{std::move(own)});
  }
  return entries;
}

// What stat says of the entry, links followed.
OrError<EntryKind> entry_kind(const Path& path) {
  struct stat status {};
  if (stat(path.units.c_str(), &status) != 0) return {std::nullopt, os_error(errno)};
  if (S_ISREG(status.st_mode)) return {EntryKind::file, {}};
  if (S_ISDIR(status.st_mode)) return {EntryKind::folder, {}};
  return {EntryKind::other, {}};
}

ClockReading read_clock() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return {static_cast<std::uint64_t>(now.tv_sec), static_cast<std::uint32_t>(now.tv_nsec)};
}

std::optional<OsError> write_stream(Stream stream, std::string_view text) {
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
      return os_error(errno);
    }
    if (written == 0) return write_zero_error();
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return std::nullopt;
}

void exit_process(int status) {
  std::exit(status);
}

// A terminal outlives the programs it runs, so nothing has to be held open here.
void hold_console_at_exit(std::string_view) {}

namespace {

// The most that a file of the system's is read to: the files read here hold a line or a few.
constexpr std::size_t small_file_bound = 64 << 10;

// The content of a small file of the system's (under /proc or /sys), or nothing when it cannot
// be read. Such a file is read as any input is: it may be something else in a container or a
// forged tree, so it is opened without waiting (a FIFO would hold the open and the read for
// good), read only when it is a regular file (a device such as /dev/zero never ends), and
// only up to a bound, past which it is no such file.
std::optional<std::string> small_file(const std::string& path) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (descriptor < 0) return std::nullopt;
  const File owner(descriptor);
  struct stat status {};
  if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  std::string content;
  char chunk[4096];
  for (;;) {
    const ssize_t got = read(descriptor, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return content;
    if (content.size() + static_cast<std::size_t>(got) > small_file_bound) return std::nullopt;
    content.append(chunk, static_cast<std::size_t>(got));
  }
}

// The CPU quota of one cgroup folder (cgroup v2's cpu.max, or v1's cfs files), as processors.
std::optional<std::size_t> folder_quota(const std::string& folder, bool unified) {
  if (unified) {
    const std::optional<std::string> limit = small_file(folder + "/cpu.max");
    return limit ? processors_of_quota(*limit) : std::nullopt;
  }
  const std::optional<std::string> quota = small_file(folder + "/cpu.cfs_quota_us");
  const std::optional<std::string> period = small_file(folder + "/cpu.cfs_period_us");
  if (!quota || !period) return std::nullopt;
  return processors_of_quota(*quota + " " + *period);
}

// The smallest CPU quota of the process's cgroup and those above it, as processors.
std::optional<std::size_t> cgroup_processors() {
  const std::optional<std::string> groups = small_file("/proc/self/cgroup");
  if (!groups) return std::nullopt;
  std::optional<std::size_t> least;
  std::size_t at = 0;
  while (at < groups->size()) {
    const std::size_t end = std::min(groups->find('\n', at), groups->size());
    const std::string line = groups->substr(at, end - at);
    at = end + 1;
    // "ID:CONTROLLERS:PATH"; cgroup v2 has no controllers, v1 lists "cpu" among them.
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    const bool unified = controllers.empty();
    std::string mount;
    if (unified) {
      mount = "/sys/fs/cgroup";
      if (!small_file(mount + "/cgroup.controllers")) mount = "/sys/fs/cgroup/unified";
    } else {
      const std::string list = "," + controllers + ",";
      if (list.find(",cpu,") == std::string::npos) continue;
      mount = "/sys/fs/cgroup/" + controllers;
      if (!small_file(mount + "/cpu.cfs_period_us")) mount = "/sys/fs/cgroup/cpu";
    }
    // Each folder from the process's own up to the root may cap it; inside a container the
    // path may name folders that the container's view does not have, which simply count not.
    for (;;) {
      if (const std::optional<std::size_t> quota = folder_quota(mount + path, unified)) {
        least = least ? std::min(*least, *quota) : *quota;
      }
      if (path.empty() || path == "/") break;
      const std::size_t slash = path.rfind('/');
      path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    }
  }
  return least;
}

}  // namespace

std::optional<std::size_t> processors_of_quota(std::string_view limit) {
  const auto number = [&](std::size_t& at) -> std::optional<std::int64_t> {
    while (at < limit.size() && (limit[at] == ' ' || limit[at] == '\n' || limit[at] == '\t')) ++at;
    const bool negative = at < limit.size() && limit[at] == '-';
    if (negative) ++at;
    std::int64_t value = 0;
    const std::size_t from = at;
    while (at < limit.size() && limit[at] >= '0' && limit[at] <= '9') {
      const int digit = limit[at++] - '0';
      if (value > (INT64_MAX - digit) / 10) return std::nullopt;
      value = value * 10 + digit;
    }
    if (at == from) return std::nullopt;
    return negative ? -value : value;
  };
  std::size_t at = 0;
  const std::optional<std::int64_t> quota = number(at);  // "max" (v2) and -1 (v1): no cap
  const std::optional<std::int64_t> period = number(at);
  if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
  // Rounded up without adding the two, which may overflow for a quota near the largest number.
  const std::int64_t whole = *quota / *period + (*quota % *period != 0 ? 1 : 0);
  return static_cast<std::size_t>(std::max<std::int64_t>(1, whole));
}

std::size_t usable_processors() {
  std::size_t processors = 1;
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    processors = static_cast<std::size_t>(std::max(1, CPU_COUNT(&allowed)));
  } else {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    processors = online > 0 ? static_cast<std::size_t>(online) : 1;
  }
  if (const std::optional<std::size_t> quota = cgroup_processors()) {
    processors = std::min(processors, *quota);
  }
  return processors;
}

void release_file(std::intptr_t native) {
  close(static_cast<int>(native));
}

namespace {
// Clears O_NONBLOCK on an open file, so that its reads and writes wait as usual.
std::optional<OsError> make_blocking(int descriptor) {
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags < 0 || fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) < 0) return os_error(errno);
  return std::nullopt;
}

// The entry under /proc that opens the file an open descriptor stands for.
std::string descriptor_entry(int descriptor) {
  return "/proc/self/fd/" + std::to_string(descriptor);
}

// Opens `name` without waiting and, while a lease on it is being broken (EWOULDBLOCK), tries
// again after a pause, until its holder lets go or the system breaks it: the wait of an open
// that blocks, without the risk of blocking on a FIFO put in the file's place. -1 with errno
// when the open fails otherwise, or the name no longer names a regular file.
int open_waiting_for_leases(const char* name, int flags, mode_t mode) {
  std::int64_t pause = 1'000'000;  // 1 ms, doubled up to 64 ms
  for (;;) {
    const int descriptor = open(name, flags | O_NONBLOCK, mode);
    if (descriptor >= 0 || errno != EWOULDBLOCK) return descriptor;
    struct stat status {};
    if (stat(name, &status) != 0 || !S_ISREG(status.st_mode)) {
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
// system's own. O_TRUNC is carried out once that is known.
OrError<File> open_by_kind(const Path& path, int flags, mode_t mode) {
  const char* name = path.units.c_str();
  // Nothing was there to locate, yet the open that followed met a leased file: that file
  // came into being in between, and is located anew, once.
  for (int attempt = 0;; ++attempt) {
    const int located = open(name, O_PATH | O_CLOEXEC);
    if (located < 0) {
      // Nothing to examine (a missing file, or a folder on the way that refuses): the open
      // itself creates the file or gives the error. What it meets is not known, so it stays
      // non-blocking.
      const int descriptor = open(name, flags | O_NONBLOCK, mode);
      if (descriptor >= 0) return {File(descriptor), {}};
      if (errno != EWOULDBLOCK || attempt > 0) return {std::nullopt, os_error(errno)};
      continue;
    }
    const File location(located);
    struct stat found {};
    if (fstat(located, &found) != 0) return {std::nullopt, os_error(errno)};
    const bool regular = S_ISREG(found.st_mode);
    const int reopen = (flags & ~(O_CREAT | O_TRUNC)) | (regular ? 0 : O_NONBLOCK);
    int descriptor = open(descriptor_entry(located).c_str(), reopen);
    if (descriptor < 0 && errno == ENOENT) {
      // An open file's entry is missing only where /proc is not mounted: the path is opened
      // as it is, a regular file so that a lease on it is waited for.
      descriptor = regular ? open_waiting_for_leases(name, flags, mode)
                           : open(name, flags | O_NONBLOCK, mode);
      if (descriptor < 0) return {std::nullopt, os_error(errno)};
      return {File(descriptor), {}};
    }
    if (descriptor < 0) return {std::nullopt, os_error(errno)};
    File file(descriptor);
    struct stat opened {};
    if (fstat(descriptor, &opened) != 0) return {std::nullopt, os_error(errno)};
    if (opened.st_dev != found.st_dev || opened.st_ino != found.st_ino) {
      return {std::nullopt, OsError{ESTALE, error_kind(ESTALE),
                                    "the entry of its descriptor under /proc opened another file"}};
    }
    if ((flags & O_TRUNC) != 0 && S_ISREG(opened.st_mode) && ftruncate(descriptor, 0) != 0) {
      return {std::nullopt, os_error(errno)};
    }
    return {std::move(file), {}};
  }
}

}  // namespace

OrError<File> open_for_reading(const Path& path) {
  // The flag that `open_by_kind` leaves on a FIFO is cleared once the file is open.
  OrError<File> opened = open_by_kind(path, O_RDONLY | O_CLOEXEC, 0);
  if (!opened.value) return opened;
  if (auto error = make_blocking(static_cast<int>(opened.value->get()))) {
    return {std::nullopt, *error};
  }
  return opened;
}

OrError<File> open_for_rewriting(const Path& path) {
  // A FIFO without a reader fails the open (ENXIO) instead of holding it for good.
  OrError<File> opened = open_by_kind(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (!opened.value) return opened;
  if (auto error = make_blocking(static_cast<int>(opened.value->get()))) {
    return {std::nullopt, *error};
  }
  return opened;
}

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

namespace {

// The mapped-read fault: a lost page of a mapped file arrives as SIGBUS. While the last page
// is first touched the fault is turned into a read error; afterwards it ends the run with the
// guard's diagnostic and status.
std::string fault_diagnostic;
int fault_status = 1;
bool fault_guarded = false;
sigjmp_buf touch_fault;
volatile sig_atomic_t touching = 0;

// Set by the first thread to meet a lost page; any other waits for the process to end.
std::atomic_flag fault_reported = ATOMIC_FLAG_INIT;

void on_bus_fault(int) {
  if (touching) siglongjmp(touch_fault, 1);
  if (!fault_guarded) {
    // No guard was asked for: the fault ends the process as it would have without a handler.
    signal(SIGBUS, SIG_DFL);
    raise(SIGBUS);
    return;
  }
  if (fault_reported.test_and_set()) {
    for (;;) pause();
  }
  const char* text = fault_diagnostic.data();
  std::size_t left = fault_diagnostic.size();
  while (left > 0) {
    const ssize_t written = write(STDERR_FILENO, text, left);
    if (written <= 0) break;
    text += written;
    left -= static_cast<std::size_t>(written);
  }
  _exit(fault_status);
}

// Installs the handler the first time a view needs it.
void install_bus_handler() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_handler = on_bus_fault;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, nullptr);
    return true;
  }();
  (void)installed;
}

// Reads the last byte of the view; false when its page cannot be had (the file is shorter
// than the view). Only the thread that maps the view touches it here.
bool last_page_readable(const unsigned char* data, std::uint64_t size) {
  if (sigsetjmp(touch_fault, 1) != 0) {
    touching = 0;
    return false;
  }
  touching = 1;
  const volatile unsigned char* bytes = data;
  (void)bytes[size - 1];
  touching = 0;
  return true;
}

// Reads from the file's current offset to its end into `buffer`, which holds its size in
// bytes already (its room, not its content): the bytes read replace it.
std::optional<OsError> read_to_end(int descriptor, std::vector<unsigned char>& buffer) {
  std::size_t length = 0;
  try {
    for (;;) {
      if (buffer.size() - length < 65536)
        buffer.resize(std::max<std::size_t>(buffer.size() * 2, length + 65536));
      const ssize_t got = read(descriptor, buffer.data() + length, buffer.size() - length);
      if (got < 0) {
        if (errno == EINTR) continue;
        return os_error(errno);
      }
      if (got == 0) break;
      length += static_cast<std::size_t>(got);
    }
    buffer.resize(length);
  } catch (const std::bad_alloc&) {
    return os_error(ENOMEM);
  } catch (const std::length_error&) {
    return os_error(ENOMEM);
  }
  return std::nullopt;
}

}  // namespace

void guard_mapped_reads(std::string diagnostic, int status) {
  fault_diagnostic = std::move(diagnostic);
  fault_status = status;
  fault_guarded = true;
  install_bus_handler();
}

void release_mapping(MappedView view) {
  munmap(const_cast<unsigned char*>(view.data), static_cast<std::size_t>(view.size));
}

OrError<FileBytes> read_whole_file(File& file) {
  const int descriptor = static_cast<int>(file.get());
  struct stat status {};
  if (fstat(descriptor, &status) != 0) return {std::nullopt, os_error(errno)};
  const std::uint64_t reported =
      status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
  if (S_ISREG(status.st_mode) && reported > 0 && reported <= SIZE_MAX) {
    void* view = mmap(nullptr, reported, PROT_READ, MAP_PRIVATE, descriptor, 0);
    if (view != MAP_FAILED) {
      install_bus_handler();
      FileBytes bytes(MappedView{static_cast<const unsigned char*>(view), reported});
      if (!last_page_readable(bytes.bytes().data(), reported)) {
        return {std::nullopt,
                OsError{EIO, error_kind(EIO), "the file ended before its reported size"}};
      }
      unsigned char beyond = 0;
      ssize_t more;
      do {
        more = pread(descriptor, &beyond, 1, static_cast<off_t>(reported));
      } while (more < 0 && errno == EINTR);
      if (more < 0) return {std::nullopt, os_error(errno)};
      if (more == 0) return {std::move(bytes), {}};
      // The file grew after its size was taken: it is read whole instead.
    }
  }
  if (lseek(descriptor, 0, SEEK_SET) < 0 && errno != ESPIPE) return {std::nullopt, os_error(errno)};
  std::vector<unsigned char> buffer;
  try {
    buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(reported, SIZE_MAX / 2)) +
                  65536);
  } catch (const std::exception&) {
    return {std::nullopt, os_error(ENOMEM)};
  }
  if (auto error = read_to_end(descriptor, buffer)) return {std::nullopt, *error};
  return {FileBytes(std::move(buffer)), {}};
}

// Nothing to ask for: a page read through the mapping comes with its neighbours (a whole
// folio of the page cache, or the next ones read ahead), so each reader fetches its own as it
// goes, and its reading overlaps the fetching. Populating advice, which fills the page tables
// one page at a time first, measured slower, and so did read-ahead advice for a file in the
// cache.
void fetch_pages(std::span<const unsigned char>) {}

WriteResult write_some(File& file, std::span<const char> data) {
  for (;;) {
    const ssize_t written = write(static_cast<int>(file.get()), data.data(), data.size());
    if (written >= 0) return {static_cast<std::uint64_t>(written), std::nullopt};
    if (errno != EINTR) return {0, os_error(errno)};
  }
}

std::optional<OsError> close_file(File& file) {
  if (!file.valid()) return std::nullopt;
  const int result = close(static_cast<int>(file.release()));
  if (result != 0 && errno != EINTR) return os_error(errno);
  return std::nullopt;
}
}  // namespace flogscan::platform
