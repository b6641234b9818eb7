// The target file against the fake platform: the file test, the wait for a last-write time that
// the clock has not yet passed, the system's signal of writes beside the stamp, and what is
// trusted where writers are kept out and where they are not.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "base/stop_names.hpp"
#include "fake_platform.hpp"
#include "target_file/target_file.hpp"

namespace flogscan {
namespace {

using platform::FileTime;
using Signal = fake::State::WriteSignal;

constexpr std::int64_t millisecond = 1'000'000;

// What came of opening the target and, if that went through, checking it: whether both went
// through, and else the diagnostic of the failure.
struct Checked {
  bool ok = true;
  std::string failure;
};

Checked open_and_check() {
  Outcome<TargetFile> target = open_target(TargetPath{platform::Path{"t.exe"}, "\"t.exe\""});
  if (!target) return {false, diagnostic(target.error())};
  const Outcome<> unchanged = confirm_unchanged(*target);
  if (!unchanged) return {false, diagnostic(unchanged.error())};
  release_target(*target);
  return {};
}

std::string stop_line(std::string_view failure) {
  return "flogscan: stopped at " + std::string(target_read_stop) + ": " + std::string(failure) +
         "\n";
}

// A file written within the file system's resolution of the clock is waited for until the
// clock has passed that time, and stamped again; one written earlier, or further ahead than
// that, is not. Times with a part below the second count the clock's tick (4 ms here), whole
// seconds two seconds.
TEST(TargetFile, RecentWriteIsWaitedForUntilTheClockHasPassedIt) {
  const FileTime now{1'800'000'000, 250'000'000};
  struct Row {
    const char* name;
    FileTime written;
    std::int64_t wait;  // nanoseconds
  };
  const Row rows[] = {
      {"an hour back", {1'799'996'400, 250'000'000}, 0},
      {"1 ms back", {1'800'000'000, 249'000'000}, 3 * millisecond},
      {"a tick back", {1'800'000'000, 246'000'000}, 0},
      {"in this second, whole", {1'800'000'000, 0}, 1'750 * millisecond},
      {"in the last second, whole", {1'799'999'999, 0}, 750 * millisecond},
      {"two seconds back, whole", {1'799'999'998, 250'000'000}, 0},
      {"1 ms ahead", {1'800'000'000, 251'000'000}, 5 * millisecond},
      {"a minute ahead", {1'800'000'060, 0}, 0},
      {"far in the past", {INT64_MIN, 1}, 0},
      {"far in the future", {INT64_MAX, 1}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake::reset();
    fake::state().file_content = fake::content("[FLog::a");
    fake::state().file_clock = now;
    fake::state().file_written = row.written;
    EXPECT_TRUE(open_and_check().ok);
    const std::vector<std::int64_t>& pauses = fake::state().pauses;
    EXPECT_EQ(std::accumulate(pauses.begin(), pauses.end(), std::int64_t{0}), row.wait);
    // At the open, again after a wait, and at the check.
    EXPECT_EQ(fake::state().stamps_taken, row.wait == 0 ? 2 : 3);
  }
}

// A write while the clock is waited for is no change of what was read, as nothing was: the
// wait starts again from the new stamp (a time the clock has passed already needs none) or,
// where the watch saw a write that left the stamp as it was, from the same one, and the file
// is read once a whole wait passed quietly. A file that is still being written after
// `longest_clock_wait` is the read failure, and nothing of it is read.
TEST(TargetFile, WriteDuringTheWaitStartsItAgain) {
  struct Row {
    const char* name;
    int changed_from_stamp;
    int written_until_stamp;
    Signal signal;
    std::string failure;
    int stamps_taken;
    std::size_t pauses;
  };
  const Row rows[] = {
      {"a larger file, its time as it was", 2, 0, Signal::quiet, "", 3, 1},
      {"written again just now", 0, 3, Signal::quiet, "", 4, 2},
      // The stamp as it was: a whole wait again from the moment the write was seen.
      {"the watch alone saw a write", 0, 0, Signal::written_once, "", 4, 2},
      {"still being written", 0, 1 << 20, Signal::quiet,
       stop_line("the file is still being written"), 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake::reset();
    fake::state().file_content = fake::content("[FLog::a");
    fake::state().file_written = fake::state().file_clock;
    // A tick that never brings the clock to a whole second, where the wait would be two.
    fake::state().file_tick = 300 * millisecond;
    fake::state().changed_from_stamp = row.changed_from_stamp;
    fake::state().written_until_stamp = row.written_until_stamp;
    fake::state().write_signal = row.signal;
    const Checked checked = open_and_check();
    EXPECT_EQ(checked.failure, row.failure);
    EXPECT_EQ(checked.ok, row.failure.empty());
    const std::vector<std::int64_t>& pauses = fake::state().pauses;
    const std::int64_t waited = std::accumulate(pauses.begin(), pauses.end(), std::int64_t{0});
    EXPECT_LE(waited, longest_clock_wait);
    if (row.failure.empty()) {
      EXPECT_EQ(fake::state().stamps_taken, row.stamps_taken);
      EXPECT_EQ(pauses.size(), row.pauses);
      EXPECT_EQ(fake::state().calls["read_whole_file"], 1u);
    } else {
      EXPECT_GT(waited, longest_clock_wait - 300 * millisecond);
      EXPECT_EQ(fake::state().calls.count("read_whole_file"), 0u);
      EXPECT_EQ(fake::state().watches_released, 1u);
    }
  }
}

// The system's signal of a write is a change even where the stamp stayed as it was (a time put
// back, a write in the same tick); a signal that cannot be read at the check cannot tell.
// Without a signal the stamp alone decides.
TEST(TargetFile, WriteSignalIsAChangeBesideTheStamp) {
  struct Row {
    Signal signal;
    int changed_from_stamp;
    bool ok;
    std::string failure;
    std::size_t watches_released;
  };
  const Row rows[] = {
      {Signal::none, 0, true, "", 0},
      {Signal::quiet, 0, true, "", 1},
      {Signal::written, 0, false, stop_line("the file changed while it was read"), 1},
      {Signal::none, 2, false, stop_line("the file changed while it was read"), 0},
      {Signal::quiet, 2, false, stop_line("the file changed while it was read"), 1},
      {Signal::unreadable, 0, false,
       stop_line("cannot tell whether the file changed while it was read: unreadable (os error "
                 "5, kind input/output error)"),
       1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.signal));
    SCOPED_TRACE(row.changed_from_stamp);
    fake::reset();
    fake::state().file_content = fake::content("[FLog::a");
    fake::state().write_signal = row.signal;
    fake::state().changed_from_stamp = row.changed_from_stamp;
    const Checked checked = open_and_check();
    EXPECT_EQ(checked.ok, row.ok);
    EXPECT_EQ(checked.failure, row.failure);
    // The watch goes on every path, a failure's too.
    EXPECT_EQ(fake::state().watches_released, row.watches_released);
    EXPECT_EQ(fake::state().mappings_released, 1u);
  }
}

// Where writers are kept out no write can land unseen, so a file written a moment ago is read
// at once; a file that another program has open for writing is not read at all, and one that
// a program tried to write to meanwhile (the lease broken) is the change failure. Where they
// are only partly kept out (writes may come from beside the system), the lease still tells of
// those it held up, and the clock is waited for as where none are.
TEST(TargetFile, WritersKeptOutLeaveNothingToWaitFor) {
  using platform::WriterExclusion;
  struct Row {
    const char* name;
    WriterExclusion writers;
    bool lease_broken;
    std::string failure;
    std::size_t pauses;
  };
  const std::string changed = stop_line("the file changed while it was read");
  const Row rows[] = {
      {"kept out", WriterExclusion::kept_out, false, "", 0},
      {"kept out, then broken", WriterExclusion::kept_out, true, changed, 0},
      {"partly kept out", WriterExclusion::partly_kept_out, false, "", 1},
      {"partly kept out, then broken", WriterExclusion::partly_kept_out, true, changed, 1},
      {"open for writing elsewhere", WriterExclusion::writers_present, false,
       "flogscan: stopped at " + std::string(target_open_stop) +
           ": cannot open \"t.exe\": another program has the file open for writing\n",
       0},
      {"not possible", WriterExclusion::not_possible, false, "", 1},
      {"not possible, the lease's state unasked", WriterExclusion::not_possible, true, "", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake::reset();
    fake::state().file_content = fake::content("[FLog::a");
    fake::state().file_written = fake::state().file_clock;
    fake::state().writers = row.writers;
    fake::state().lease_broken = row.lease_broken;
    const Checked checked = open_and_check();
    EXPECT_EQ(checked.failure, row.failure);
    EXPECT_EQ(checked.ok, row.failure.empty());
    EXPECT_EQ(fake::state().pauses.size(), row.pauses);
    // Nothing is read of a file that another program writes to.
    if (row.writers == WriterExclusion::writers_present) {
      EXPECT_EQ(fake::state().stamps_taken, 0);
      EXPECT_EQ(fake::state().calls.count("read_whole_file"), 0u);
    }
  }
}

// The status-change time is part of the stamp where writers are not wholly kept out: a writer
// that sets the last-write time back still moves it, so that time moving alone (at the check,
// or during the wait, which then starts again) is a change, and a time the clock has not yet
// passed is waited for as a recent last write is. Where writers are kept out, what moves it
// alone (a new name, new permissions) leaves the bytes as they were: no change, no wait.
TEST(TargetFile, StatusChangeTimeCountsWhereWritersAreNotKeptOut) {
  using platform::WriterExclusion;
  struct Row {
    const char* name;
    WriterExclusion writers;
    int status_changed_from_stamp;
    bool changed_just_now;
    bool ok;
    std::size_t pauses;
  };
  const Row rows[] = {
      {"kept out, changed at the check", WriterExclusion::kept_out, 2, false, true, 0},
      {"kept out, changed just now", WriterExclusion::kept_out, 0, true, true, 0},
      {"partly kept out, changed at the check", WriterExclusion::partly_kept_out, 2, false, false,
       0},
      {"not possible, changed at the check", WriterExclusion::not_possible, 2, false, false, 0},
      {"not possible, changed just now", WriterExclusion::not_possible, 0, true, true, 1},
      {"not possible, changed during the wait", WriterExclusion::not_possible, 2, true, true, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    fake::reset();
    fake::state().file_content = fake::content("[FLog::a");
    fake::state().writers = row.writers;
    fake::state().status_changed_from_stamp = row.status_changed_from_stamp;
    if (row.changed_just_now) {
      const FileTime now = fake::state().file_clock;
      fake::state().file_status_changed = FileTime{now.seconds, now.nanoseconds - millisecond};
    }
    const Checked checked = open_and_check();
    EXPECT_EQ(checked.ok, row.ok);
    if (!row.ok) {
      EXPECT_EQ(checked.failure, stop_line("the file changed while it was read"));
    }
    EXPECT_EQ(fake::state().pauses.size(), row.pauses);
  }
}

// The file test passes a regular file alone: a folder, a link examined as it stands, a FIFO or
// a device, and a path that names nothing all fail it alike.
TEST(TargetFile, FileTestPassesRegularFilesAlone) {
  using platform::EntryKind;
  fake::reset();
  fake::state().entries = {{"file", EntryKind::file},
                           {"folder", EntryKind::folder},
                           {"link", EntryKind::link},
                           {"fifo", EntryKind::other}};
  for (const auto& [path, regular] : std::vector<std::pair<std::string, bool>>{
           {"file", true}, {"folder", false}, {"link", false}, {"fifo", false}, {"none", false}}) {
    EXPECT_EQ(is_regular_file(platform::Path{path}), regular) << path;
  }
}

}  // namespace
}  // namespace flogscan
