// The target file during a run: opened, stamped and read (mapped where it can be) for the
// scan, checked once the scan has copied out what it needs, then let go, so that nothing after
// the scan depends on the file again.
#pragma once

#include <cstdint>
#include <string>

#include "base/failure.hpp"
#include "platform/platform.hpp"

namespace flogscan {

// The file a run examines, as the run names it: the path handed to the system, and its quoted
// path form, which every line and diagnostic about it shows, made once.
struct TargetPath {
  platform::Path path;
  std::string quoted;
};

// True only when the path names an existing regular file, links followed. Never fails: every
// error counts as false, and the file test tells no reason.
bool is_regular_file(const platform::Path& path);

// The open target, what tells of a change to it, and its content; each let go by its owner,
// the content first and the file last.
struct TargetFile {
  platform::File file;  // with it goes what keeps writers out
  platform::WriterExclusion writers = platform::WriterExclusion::not_possible;
  platform::WriteWatch watch;  // the system's own signal of writes, where it has one
  platform::FileStamp stamp;   // of the version that is read
  platform::FileIdentity identity;
  platform::FileBytes content;
};

// How long in all a run waits for the clock to pass the last-write time of a file that is
// still being written.
inline constexpr std::int64_t longest_clock_wait = std::int64_t{10} * 1'000'000'000;

// Opens the file `target` names, keeps other programs' writes out of it where the system can,
// and reads it whole. A file that another
// program has open for writing is not read: that is the open failure. Where writers cannot be
// wholly kept out, a file whose last-write or status-change time the clock has not yet passed
// by the file system's resolution (one written in the last moments) is waited for first, so
// that a write during the scan moves its stamp; written to again during the wait, it is waited
// for again, up to `longest_clock_wait` in all, and a file still being written then is the read
// failure. From here on a page of the mapped content found lost is the read stop. The open or
// the read failure when the file cannot be opened or read, or changed meanwhile.
Outcome<TargetFile> open_target(const TargetPath& target);

// The change failure when the file was written to since it was opened, as the system signals
// it, or its size or last-write time is no longer what it was (where writers are not wholly
// kept out, its status-change time neither), or a program tried to write to it while writers
// were kept out: its bytes may then differ from those read.
Outcome<> confirm_unchanged(TargetFile& target);

// Whether the bytes read may still change under the run: a mapped view of a file whose writers
// are not wholly kept out, which a writer through a shared mapping changes in place, moving no
// time and sending no signal. Only a second look at the bytes can tell of that.
bool bytes_may_change(const TargetFile& target);

// The change failure, for a change that the run itself sees in what it read.
Failed<Failure> changed_while_read();

// Releases the content (unmapping it), the watch and the file, in that order.
void release_target(TargetFile& target);

}  // namespace flogscan
