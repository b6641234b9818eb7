// The operations that touch the operating system, and the plain records they exchange.
// One implementation per system is linked in (the library flogscan_platform, from the linux
// or the windows files); everything that includes this header stays free of system headers
// and of conditional compilation. The process entry points (src/main/) are not part of it.
//
// Each operation that may fail gives a result (`OrError`): its value, or the system's error,
// for its caller to examine; the operations themselves never print and never end the
// process, except `exit_process` and the mapped-read fault described at `guard_mapped_reads`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/errors.hpp"
#include "base/owner.hpp"
#include "base/path.hpp"
#include "base/result.hpp"

namespace flogscan::platform {

using ::flogscan::Path;
using ::flogscan::PathConventions;
using ::flogscan::UniqueOwner;

// How this system's paths become text.
extern const PathConventions path_conventions;

using ::flogscan::error_kind_name;
using ::flogscan::ErrorKind;
using ::flogscan::OsError;
using ::flogscan::write_zero_error;

// What an operation gives: its value (none for `OrError<>`), or the system's error.
template <typename T = void>
using OrError = Result<T, OsError>;

// The process's current working directory.
OrError<Path> working_directory();

// The normalised full path of an existing folder with links resolved (on Windows the final
// path in its verbatim form).
OrError<Path> final_path_of_folder(const Path& folder);

// The entries of the command line in the system's own units, program name first. Never
// empty: for an empty command line the first entry is the executable's full path, or empty.
std::vector<Path> command_line();

// What an entry of the file system is.
enum class EntryKind {
  file,    // a regular file
  folder,  // a directory
  link,    // a symbolic link or a junction, where it is examined as it stands
  other,   // a FIFO, a socket or a device
};

// What the entry a path names is, links followed. Where the system will not follow a link
// (Windows' ERROR_CANT_ACCESS_FILE) the entry is examined as it stands, and a link is then a
// link. A path that names nothing (a link to nothing among them) is an error.
OrError<EntryKind> entry_kind(const Path& path);

// An instant of the system's monotonic high-resolution counter.
struct ClockReading {
  std::uint64_t seconds = 0;
  std::uint32_t nanoseconds = 0;  // below 1000000000
};
ClockReading read_clock();

enum class Stream { output, error };

// Writes all of `text` (UTF-8) to the stream, or reports why it could not. A console window
// is given the text through its wide-character interface; anything else gets the bytes.
OrError<> write_stream(Stream stream, std::string_view text);

// Ends the process with `status`. Nothing the program writes waits above this layer: every
// message and progress line goes out in one `write_stream` as it is made, and the report's
// block is written before its file is closed, so an exit loses nothing.
[[noreturn]] void exit_process(int status);

// From now on `exit_process` first writes `prompt` and waits for a line or the end of input
// where, as this call finds it, Explorer started the process (its parent runs explorer.exe)
// and standard input and output are a console that this process alone is attached to and that
// has a window: the window Windows opens for a double-click, a drop or "Open with" and closes
// with the process. The exit status stays the same. Everywhere else (POSIX, a console shared
// with a shell, anything redirected, a console made without a window, a console that another
// program, a scheduler or a terminal gave the process) nothing changes.
void hold_console_at_exit(std::string_view prompt);

// How many processors this process may run on: those its affinity allows and, where the
// system caps its share of them (a Linux cgroup's CPU quota), no more than that share, rounded
// up; at least 1.
std::size_t usable_processors();

// Closes the system's handle or descriptor of an open file, ignoring what the system says.
void release_file(std::intptr_t native);

struct FileTraits {
  using Type = std::intptr_t;
  static Type invalid() { return -1; }
  static void close(Type native) { release_file(native); }
};

// An open file, closed by its owner unless `close_file` closed it first.
using File = UniqueOwner<FileTraits>;

// Opens an existing file for reading. Other programs may read, rename and remove it
// meanwhile; on Windows no program may write to it while it is open, and an open fails while
// one holds it open for writing (sharing it for reading and deletion only).
OrError<File> open_for_reading(const Path& path);

// Opens a file for writing only, creating it when missing and leaving its content as it is.
// A FIFO that no process reads fails at once rather than waiting for a reader.
OrError<File> open_for_writing(const Path& path);

// Empties an open file in place, so that it keeps its identity, its links and its permissions;
// a file that is no regular file (a FIFO, a device) has nothing to empty.
OrError<> empty_file(File& file);

// What tells one file from every other on the system while it exists: on Linux its device and
// inode, on Windows its volume's serial number and its 128-bit file ID.
struct FileIdentity {
  std::uint64_t volume = 0;
  std::uint64_t file_high = 0;
  std::uint64_t file_low = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of an open file, asked of the open file, never of a name.
OrError<FileIdentity> file_identity(const File& file);

// Whether the exclusive lock of a file, one that binds only the programs that take it too, was
// taken.
enum class LockState {
  taken,           // held until the file is closed
  held_elsewhere,  // another holds it now
  not_possible,    // the file or its file system takes no such lock
};

// Tries once, without waiting, to take the exclusive lock that binds only those who take it
// too: a lock of one byte far beyond the end of any file that is written (0x7FFFFFFFFFFFFFFE),
// so that every other program may still read and write all of its bytes; on Linux also flock,
// which earlier versions took alone. Wine turns the Windows program's lock of that byte into a
// record lock of Linux, so the Linux program and flogscan.exe see each other's.
LockState try_lock_exclusive(const File& file);

// A time of the wall clock as file systems stamp a file's last write with it: whole seconds
// and nanoseconds since the system's own epoch (1970 on POSIX; on Windows 1601, in steps of
// 100 ns). Ordered as times are.
struct FileTime {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;  // 0 to 999999999
  // clang-tidy 14 takes the 0 that a defaulted comparison compares its order with for a
  // null pointer.
  auto operator<=>(const FileTime&) const = default;  // NOLINT(modernize-use-nullptr)
};

// What tells one version of an open file's bytes from another: its size, the time of its last
// write and the time its status last changed. Writing to the file, growing or cutting it moves
// the size or the last-write time, and the status-change time with them; renaming it, linking
// it, changing its permissions, its owner or its times moves the status-change time alone
// (where the file system keeps one), and reading it moves nothing. A program may set the
// last-write time back, but not the status-change time (on Linux, and under Wine, whose is
// Linux's; on Windows a program that may write the file's attributes can set that too). A
// write within the same tick of the file system's clock as the last one may leave both times
// as they were (see `file_clock_tick`).
struct FileStamp {
  std::uint64_t size = 0;
  FileTime written;
  FileTime changed;
  bool operator==(const FileStamp&) const = default;
};

// The stamp of an open file, taken through the open file itself and asked of the file system
// afresh (a network or FUSE file system's cached attributes may be stale).
OrError<FileStamp> file_stamp(const File& file);

// The wall clock now, as file times count it.
FileTime read_file_clock();

// The longest, in nanoseconds, that the clock file systems stamp from stands still: the tick
// of the coarse clock that a last-write time with a part below the second comes from (at
// most 10 ms on Linux, 15.6 ms on Windows). Times without such a part may come from a file
// system that counts whole seconds, or two; the caller bounds those itself.
std::int64_t file_clock_tick();

// Waits for at least `nanoseconds`.
void pause_for(std::int64_t nanoseconds);

// Whether other programs' writes can be kept out of an open file while it is read.
enum class WriterExclusion {
  kept_out,         // no program can write to it until it is closed (see `writers_kept_out`)
  partly_kept_out,  // the programs whose writes pass through this system are held up as where
                    // they are kept out, but others may write unseen: the stamp must tell too
  writers_present,  // another program has it open for writing, or mapped writable
  not_possible,     // the system cannot keep them out here: the stamp alone must tell
};

// Keeps other programs from writing to `file`, which is open for reading, until it is closed,
// where the system can. On Linux a read lease: a program that opens the file for writing or
// cuts it is held up until the lease goes or the system's lease-break time has passed, and
// the lease is then broken (another user's file, or a file system without leases, takes none).
// It keeps writers out only on a local disk's file system, whose every write goes through this
// system; elsewhere (FUSE, overlays, network file systems) writes made beside it never break
// it, and writers are only partly kept out. On Windows the open itself keeps writers out, on a
// local volume of Windows itself; a remote file (which the server's own programs, or other
// clients, may write without asking this system) and every file under Wine (whose sharing
// binds Windows programs alone) are only partly kept out.
WriterExclusion keep_writers_out(const File& file);

// Whether writers are still kept out of `file` as `keep_writers_out` began to, wholly or
// partly: false once a program has tried to write to it or cut it (the lease broken, or being
// broken).
OrError<bool> writers_kept_out(const File& file);

// Ends a watch of `watch_writes`: on Linux the inotify watch (its descriptor is left to the
// process's end, as closing it would wait for the system); on Windows nothing.
void release_write_watch(std::int64_t native);

struct WriteWatchTraits {
  using Type = std::int64_t;
  static Type invalid() { return -1; }
  static void close(Type native) { release_write_watch(native); }
};

// The system's own signal of writes to one open file from a moment on, beside its stamp: on
// Linux an inotify watch of the file (its descriptor and number), on Windows the file's number in
// its volume's change journal at that moment. None where the system gives no such signal (its
// limits are reached, the volume keeps no journal, Wine): the stamp alone then tells.
using WriteWatch = UniqueOwner<WriteWatchTraits>;

// Starts watching `file` for writes, where the system can; an invalid watch where it cannot.
WriteWatch watch_writes(const File& file);

// Whether `file` was written to, grown or cut since `watch` began, or since the last call that
// found it was: a call that finds a write starts the watch afresh from then on. False for an
// invalid watch. Never waits.
OrError<bool> written_since(WriteWatch& watch, const File& file);

// A mapped view of a file's content.
struct MappedView {
  const unsigned char* data = nullptr;
  std::uint64_t size = 0;
  bool operator==(const MappedView&) const = default;
};

// Unmaps a view that `read_whole_file` mapped.
void release_mapping(MappedView view);

struct MappingTraits {
  using Type = MappedView;
  static Type invalid() { return {}; }
  static void close(Type view) { release_mapping(view); }
};

// The whole content of a file, held in memory, mapped or read, until the record is destroyed
// or reset. Move-only; a move keeps the bytes where they are.
class FileBytes {
 public:
  FileBytes() = default;
  explicit FileBytes(MappedView view) : mapping_(view) {}
  explicit FileBytes(std::vector<unsigned char> buffer) : buffer_(std::move(buffer)) {}

  // Whether the bytes are a mapped view of the file, which a writer through a shared mapping
  // of it changes in place, rather than a copy of the program's own.
  [[nodiscard]] bool mapped() const { return mapping_.valid(); }
  [[nodiscard]] std::span<const unsigned char> bytes() const {
    if (mapping_.valid()) {
      return {mapping_.get().data, static_cast<std::size_t>(mapping_.get().size)};
    }
    return buffer_;
  }
  // Unmaps or frees the content; the record then holds none.
  void reset() {
    mapping_.reset();
    std::vector<unsigned char>().swap(buffer_);
  }

 private:
  UniqueOwner<MappingTraits> mapping_;
  std::vector<unsigned char> buffer_;
};

// From now on, should a mapped view lose its backing (the file is truncated, its device
// fails), the process writes `diagnostic` to standard error and ends with `status` instead of
// dying by a signal, whichever thread reads the lost page; the diagnostic is written once.
// Set once, before the first file is mapped.
void guard_mapped_reads(std::string diagnostic, int status);

// Reads the whole file from its start to its end. A mapped file's pages are fetched by those
// who read them (see `fetch_pages`), only its last page before this returns, so that a file
// already cut short is a failed read. A file that grows while it is read is read to its end,
// and one whose reported size is 0 is still read.
OrError<FileBytes> read_whole_file(File& file);

// Asks the system to bring in the pages of `part` of a file's bytes before they are read,
// where that is faster than their coming in as they are read, so that each thread fetches its
// own share. Only a hint: it fails silently, and the bytes are read all the same.
void fetch_pages(std::span<const unsigned char> part);

// Offers `data` to the file once; gives how many bytes the system accepted.
OrError<std::uint64_t> write_some(File& file, std::span<const char> data);

// Closes the file, reporting an error the system only tells at closing.
OrError<> close_file(File& file);

// One entry of a file-open dialog's type list: a display name and extensions without the dot.
struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

// The filter's pattern text: "*." and each extension, joined with ";".
inline std::string filter_pattern(const FileFilter& filter) {
  std::string pattern;
  for (const std::string& extension : filter.extensions) {
    if (!pattern.empty()) pattern += ';';
    pattern += "*.";
    pattern += extension;
  }
  return pattern;
}

struct FileDialogRequest {
  std::optional<Path> starting_folder;
  std::vector<FileFilter> filters;
};

enum class DialogOutcomeKind { chosen, no_file, failed };

// What came of the dialog. A failure carries no reason: the run ends the same way for a
// cancel and for every failure, so none would ever be shown; only a helper program that the
// dialog needs and that is missing is named, as the user can install it.
struct DialogOutcome {
  DialogOutcomeKind kind = DialogOutcomeKind::failed;
  Path path;                        // chosen: the file's full file-system path
  std::string missing_helper = {};  // failed: the program the dialog needs and did not find
};

// Shows the file-open dialog titled "Open File", with no owner window, modally, and reports
// what came of it.
DialogOutcome show_open_dialog(const FileDialogRequest& request);

// Shows a modal error alert with one OK button and no owner window.
OrError<> show_error_alert(std::string_view caption, std::string_view body);

}  // namespace flogscan::platform
