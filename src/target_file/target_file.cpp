#include "target_file/target_file.hpp"

#include <algorithm>
#include <cstdint>

#include "base/stop_names.hpp"

namespace flogscan {

namespace {

constexpr std::int64_t nanoseconds_per_second = 1'000'000'000;

// How long a file system may leave a time as it was while writes go on: two seconds for a
// time without a part below the second (a file system that counts whole seconds, or two as FAT
// does), else the tick of the clock that file systems stamp from.
std::int64_t stamp_resolution(const platform::FileTime& time) {
  return time.nanoseconds == 0 ? 2 * nanoseconds_per_second : platform::file_clock_tick();
}

// The later of the stamp's two times: where writers are not kept out, a write that leaves the
// one as it was (in its tick, or set back) must still move the other.
platform::FileTime latest_time(const platform::FileStamp& stamp) {
  return std::max(stamp.written, stamp.changed);
}

// How long from `now` until the clock has passed `time` by `resolution`, after which every
// write moves the time: nothing once it has, and nothing for a time further ahead than that
// (the clock of a share may run ahead of this one's, and it would be waited for in vain).
std::int64_t wait_for_the_clock(const platform::FileTime& time, const platform::FileTime& now,
                                std::int64_t resolution) {
  // Resolutions are below three seconds: times further apart need no sum that could overflow.
  if (time.seconds > now.seconds + 3 || time.seconds < now.seconds - 3) return 0;
  const std::int64_t passed =
      (now.seconds - time.seconds) * nanoseconds_per_second + (now.nanoseconds - time.nanoseconds);
  if (passed >= resolution || passed <= -resolution) return 0;
  return resolution - passed;
}

// Whether the target's writers are kept out altogether, so that nothing but the lease's state
// and its own size and last-write time need to tell of a change.
bool wholly_kept_out(const TargetFile& target) {
  return target.writers == platform::WriterExclusion::kept_out;
}

// Whether `now` is the stamp of the version that was read. Where writers are kept out, what
// moves the status-change time alone (a new name, a link, new permissions) changes nothing
// that could be read, and is no change; elsewhere it is, as a writer that sets the last-write
// time back still moves it.
bool same_version(const TargetFile& target, const platform::FileStamp& now) {
  if (wholly_kept_out(target)) {
    return now.size == target.stamp.size && now.written == target.stamp.written;
  }
  return now == target.stamp;
}

// The stamp of the open target, or the read failure when it cannot be had.
Outcome<platform::FileStamp> stamp_of(const platform::File& file, const std::string& read_failure) {
  platform::OrError<platform::FileStamp> stamp = platform::file_stamp(file);
  if (!stamp) return stop_at(target_read_stop, read_failure, std::move(stamp).error());
  return *stamp;
}

// Waits until the clock has passed the later of the target's two times by the file system's
// resolution with no write meanwhile: a write that lands in the tick of those times leaves
// them as they were, so until then the stamp cannot vouch for the bytes. A write during a wait
// is no change of what was read, as nothing was: the wait starts again, from the new stamp
// where the stamp moved, and from the moment the write was seen where the watch alone saw it
// (the stamp left as it was, as a same-size write in a whole second leaves it), the watch
// afresh, for `longest_clock_wait` in all. A file still being written by then is the read
// failure.
Outcome<> let_the_clock_pass(TargetFile& target, const std::string& read_failure) {
  platform::FileTime since = latest_time(target.stamp);
  std::int64_t resolution = stamp_resolution(since);
  std::int64_t waited = 0;
  for (;;) {
    const std::int64_t wait = wait_for_the_clock(since, platform::read_file_clock(), resolution);
    if (wait == 0) return {};
    if (waited + wait > longest_clock_wait) {
      return stop_at(target_read_stop, "the file is still being written");
    }
    platform::pause_for(wait);
    waited += wait;
    Outcome<platform::FileStamp> again = stamp_of(target.file, read_failure);
    if (!again) return pass_on(std::move(again).error());
    const platform::OrError<bool> written = platform::written_since(target.watch, target.file);
    if (!written) return stop_at(target_read_stop, read_failure, written.error());
    if (*again != target.stamp) {
      target.stamp = *again;
      since = latest_time(target.stamp);
      resolution = stamp_resolution(since);
    } else if (*written) {
      // The file system's resolution stays the stamp's.
      since = platform::read_file_clock();
    } else {
      return {};
    }
  }
}

}  // namespace

Failed<Failure> changed_while_read() {
  return stop_at(target_read_stop, "the file changed while it was read");
}

bool is_regular_file(const platform::Path& path) {
  const platform::OrError<platform::EntryKind> kind = platform::entry_kind(path);
  return kind && *kind == platform::EntryKind::file;
}

Outcome<TargetFile> open_target(const TargetPath& named) {
  const std::string read_failure = "cannot read " + named.quoted;
  platform::guard_mapped_reads(
      diagnostic(Failure{target_read_stop,
                         read_failure +
                             ": the mapped content became unreadable (the file was truncated or "
                             "its device failed)",
                         std::nullopt}),
      stop_status);
  platform::OrError<platform::File> opened = platform::open_for_reading(named.path);
  if (!opened) return stop_at(target_open_stop, "cannot open " + named.quoted, opened.error());
  TargetFile target;
  target.file = std::move(*opened);
  target.writers = platform::keep_writers_out(target.file);
  if (target.writers == platform::WriterExclusion::writers_present) {
    return stop_at(target_open_stop, "cannot open " + named.quoted +
                                         ": another program has the file open for writing");
  }
  // The watch begins before the stamp is taken, so that no write falls between the two.
  target.watch = platform::watch_writes(target.file);
  // The version of the file that is read: a later change shows against it.
  Outcome<platform::FileStamp> stamp = stamp_of(target.file, read_failure);
  if (!stamp) return pass_on(std::move(stamp).error());
  target.stamp = *stamp;
  platform::OrError<platform::FileIdentity> identity = platform::file_identity(target.file);
  if (!identity) return stop_at(target_read_stop, read_failure, identity.error());
  target.identity = *identity;
  // While writers are kept out, no write can land unseen in the tick of the stamp's times.
  if (!wholly_kept_out(target)) {
    if (Outcome<> passed = let_the_clock_pass(target, read_failure); !passed) {
      return pass_on(std::move(passed).error());
    }
  }
  platform::OrError<platform::FileBytes> read = platform::read_whole_file(target.file);
  if (!read) return stop_at(target_read_stop, read_failure, read.error());
  target.content = std::move(*read);
  return target;
}

Outcome<> confirm_unchanged(TargetFile& target) {
  const std::string_view unknown = "cannot tell whether the file changed while it was read";
  const platform::OrError<bool> written = platform::written_since(target.watch, target.file);
  if (!written) return stop_at(target_read_stop, std::string(unknown), written.error());
  const platform::OrError<platform::FileStamp> now = platform::file_stamp(target.file);
  if (!now) return stop_at(target_read_stop, std::string(unknown), now.error());
  if (*written || !same_version(target, *now)) return changed_while_read();
  if (target.writers == platform::WriterExclusion::kept_out ||
      target.writers == platform::WriterExclusion::partly_kept_out) {
    const platform::OrError<bool> kept = platform::writers_kept_out(target.file);
    if (!kept) return stop_at(target_read_stop, std::string(unknown), kept.error());
    // A program that tried to write was held up, yet the lease is no longer what vouches
    // for the bytes: a break, pending or done, is a change.
    if (!*kept) return changed_while_read();
  }
  return {};
}

bool bytes_may_change(const TargetFile& target) {
  return target.content.mapped() && !wholly_kept_out(target);
}

void release_target(TargetFile& target) {
  target.content.reset();
  target.watch.reset();
  // What closing a file that was only read could report changes nothing that was read.
  (void)platform::close_file(target.file);
}

}  // namespace flogscan
