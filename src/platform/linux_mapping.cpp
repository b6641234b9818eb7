// The target's content on Linux: mapped where it can be, read where it cannot, and the guard
// that turns a lost page of the mapping (SIGBUS) into a diagnostic.
#include "platform/linux.hpp"

#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace flogscan::platform {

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
    // Neither can fail for these arguments.
    (void)signal(SIGBUS, SIG_DFL);
    (void)raise(SIGBUS);
    return;
  }
  if (fault_reported.test_and_set()) {
    for (;;) pause();
  }
  const char* text = fault_diagnostic.data();
  std::size_t left = fault_diagnostic.size();
  while (left > 0) {
    const ssize_t written = write(STDERR_FILENO, text, left);
    if (written < 0 && errno == EINTR) continue;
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
    (void)retry_interrupted(sigaction, SIGBUS, &action, nullptr);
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
OrError<> read_to_end(int descriptor, std::vector<unsigned char>& buffer) {
  std::size_t length = 0;
  try {
    for (;;) {
      if (buffer.size() - length < 65536)
        buffer.resize(std::max<std::size_t>(buffer.size() * 2, length + 65536));
      const ssize_t got = read(descriptor, buffer.data() + length, buffer.size() - length);
      if (got < 0) {
        if (errno == EINTR) continue;
        return pass_on(os_error(errno));
      }
      if (got == 0) break;
      length += static_cast<std::size_t>(got);
    }
    buffer.resize(length);
  } catch (const std::bad_alloc&) {
    return pass_on(os_error(ENOMEM));
  } catch (const std::length_error&) {
    return pass_on(os_error(ENOMEM));
  }
  return {};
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
  if (retry_interrupted(fstat, descriptor, &status) != 0) return pass_on(os_error(errno));
  const std::uint64_t reported =
      status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
  if (S_ISREG(status.st_mode) && reported > 0 && reported <= SIZE_MAX) {
    void* view = retry_interrupted(mmap, nullptr, reported, PROT_READ, MAP_PRIVATE, descriptor, 0);
    if (view != MAP_FAILED) {
      install_bus_handler();
      FileBytes bytes(MappedView{static_cast<const unsigned char*>(view), reported});
      if (!last_page_readable(bytes.bytes().data(), reported)) {
        return pass_on(os_error(EIO, "the file ended before its reported size"));
      }
      unsigned char beyond = 0;
      ssize_t more;
      do {
        more = pread(descriptor, &beyond, 1, static_cast<off_t>(reported));
      } while (more < 0 && errno == EINTR);
      if (more < 0) return pass_on(os_error(errno));
      if (more == 0) return bytes;
      // The file grew after its size was taken: it is read whole instead.
    }
  }
  if (retry_interrupted(lseek, descriptor, 0, SEEK_SET) < 0 && errno != ESPIPE) {
    return pass_on(os_error(errno));
  }
  std::vector<unsigned char> buffer;
  try {
    buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(reported, SIZE_MAX / 2)) +
                  65536);
  } catch (const std::exception&) {
    return pass_on(os_error(ENOMEM));
  }
  if (OrError<> whole = read_to_end(descriptor, buffer); !whole) return pass_on(whole.error());
  return FileBytes(std::move(buffer));
}

// Nothing to ask for: a page read through the mapping comes with its neighbours (a whole
// folio of the page cache, or the next ones read ahead), so each reader fetches its own as it
// goes, and its reading overlaps the fetching. Populating advice, which fills the page tables
// one page at a time first, measured slower, and so did read-ahead advice for a file in the
// cache.
void fetch_pages(std::span<const unsigned char>) {}

}  // namespace flogscan::platform
