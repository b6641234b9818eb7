// What is particular to the Linux platform layer, tested against the real system, its
// internal helpers reached through the layer's own header; what every system promises is in
// contract_test.cpp.
#include <fcntl.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <string>

#include "platform/linux.hpp"

namespace flogscan::platform {
namespace {

TEST(LinuxErrors, KindsHaveTheirNames) {
  struct Row {
    int code;
    const char* kind;
  };
  for (const Row& row :
       {Row{EAGAIN, "would block"}, Row{EPIPE, "broken pipe"}, Row{ENOENT, "not found"},
        Row{ENOSPC, "storage full"}, Row{ENXIO, "uncategorized"}}) {
    const OsError error = os_error(row.code);
    EXPECT_EQ(error_kind_name(error.kind), row.kind) << row.code;
    EXPECT_EQ(error.code, row.code);
    EXPECT_EQ(error.message, std::strerror(row.code));
  }
}

// A call that a signal interrupts is made again until it is not, and gives the last call's
// result; a call that fails otherwise is made once, errno left as it set it. Each form of
// failure is told: -1, a null pointer, mmap's MAP_FAILED, signal's SIG_ERR.
TEST(LinuxCalls, InterruptedCallsAreMadeAgain) {
  static char place = 'x';
  const auto check = [](auto failure, auto success) {
    for (const int error : {EINTR, EIO}) {
      int calls = 0;
      const auto result = retry_interrupted([&] {
        if (++calls > 2) return success;
        errno = error;
        return failure;
      });
      EXPECT_EQ(result, error == EINTR ? success : failure) << error;
      EXPECT_EQ(calls, error == EINTR ? 3 : 1) << error;
      if (error != EINTR) {
        EXPECT_EQ(errno, error);
      }
    }
  };
  check(-1, 3);
  check(ssize_t{-1}, ssize_t{7});
  check(static_cast<char*>(nullptr), &place);
  check(MAP_FAILED, static_cast<void*>(&place));
  check(SIG_ERR, SIG_IGN);
}

// Links are followed to what they name; a FIFO, a socket or a device is of another kind; a
// link to nothing, or to itself, is an error.
TEST(LinuxFiles, EntryKindsFollowLinks) {
  char folder_template[] = "/tmp/flogscan-kinds-XXXXXX";
  ASSERT_NE(mkdtemp(folder_template), nullptr);
  const std::string folder = folder_template;
  const std::string file = folder + "/file", fifo = folder + "/fifo";
  std::FILE* made = std::fopen(file.c_str(), "wb");
  ASSERT_NE(made, nullptr);
  std::fclose(made);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(symlink("file", (folder + "/to-file").c_str()), 0);
  ASSERT_EQ(symlink(".", (folder + "/to-folder").c_str()), 0);
  ASSERT_EQ(symlink("nothing", (folder + "/to-nothing").c_str()), 0);
  ASSERT_EQ(symlink("loop", (folder + "/loop").c_str()), 0);
  struct Row {
    const char* name;
    std::optional<EntryKind> kind;
    int error;
  };
  for (const Row& row : {Row{"file", EntryKind::file, 0}, Row{"fifo", EntryKind::other, 0},
                         Row{"to-file", EntryKind::file, 0}, Row{"to-folder", EntryKind::folder, 0},
                         Row{"to-nothing", std::nullopt, ENOENT}, Row{"loop", std::nullopt, ELOOP},
                         Row{"/dev/null", EntryKind::other, 0}}) {
    const std::string path = row.name[0] == '/' ? row.name : folder + "/" + row.name;
    const OrError<EntryKind> kind = entry_kind(Path{path});
    EXPECT_EQ(kind ? std::optional(*kind) : std::nullopt, row.kind) << row.name;
    if (!row.kind) {
      EXPECT_EQ(kind.error().code, row.error) << row.name;
    }
  }
  for (const char* name : {"file", "fifo", "to-file", "to-folder", "to-nothing", "loop"}) {
    unlink((folder + "/" + name).c_str());
  }
  rmdir(folder.c_str());
}

// What leaves a file's bytes as they were moves neither its size and last-write time nor its
// inotify watch, which Linux gives: a new name, a link, new permissions, its own owner again or
// a read time, or the removal of its last name. Each moves its status-change time, which no
// program can set back, a tick of the file clock after the file was last changed. (The changes
// every system has are the platform contract's.)
TEST(LinuxFiles, WhatLeavesTheBytesMovesNeitherStampNorWatch) {
  char folder_template[] = "/tmp/flogscan-stamp-XXXXXX";
  ASSERT_NE(mkdtemp(folder_template), nullptr);
  const std::string folder = folder_template;
  const std::string path = folder + "/t.bin";
  const std::string other = folder + "/other.bin";
  struct Row {
    const char* name;
    std::function<void()> change;
  };
  const Row rows[] = {
      {"renamed", [&] { EXPECT_EQ(rename(path.c_str(), other.c_str()), 0); }},
      {"linked", [&] { EXPECT_EQ(link(path.c_str(), other.c_str()), 0); }},
      {"made read-only", [&] { EXPECT_EQ(chmod(path.c_str(), 0444), 0); }},
      {"given its own owner", [&] { EXPECT_EQ(chown(path.c_str(), getuid(), getgid()), 0); }},
      {"read time set",
       [&] {
         const timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
         EXPECT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
       }},
      {"removed", [&] { EXPECT_EQ(unlink(path.c_str()), 0); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("[FLog::a\n", file);
    std::fclose(file);
    const timespec past[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
    OrError<File> opened = open_for_reading(Path{path});
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    WriteWatch watch = watch_writes(*opened);
    ASSERT_TRUE(watch.valid());
    const OrError<FileStamp> before = file_stamp(*opened);
    ASSERT_TRUE(before.ok()) << before.error().message;
    pause_for(2 * file_clock_tick());
    row.change();
    const OrError<FileStamp> after = file_stamp(*opened);
    ASSERT_TRUE(after.ok()) << after.error().message;
    EXPECT_EQ(after->size, before->size);
    EXPECT_EQ(after->written, before->written);
    EXPECT_GT(after->changed, before->changed);
    const OrError<bool> written = written_since(watch, *opened);
    ASSERT_TRUE(written.ok()) << written.error().message;
    EXPECT_FALSE(*written);
    unlink(path.c_str());
    unlink(other.c_str());
  }
  rmdir(folder.c_str());
}

// A read lease keeps writers out: it is refused while a descriptor open for writing or a
// shared writable mapping (whose descriptor is closed) is there, and a program's open for
// writing while it is held breaks it, which the lease's state then tells. The test's own
// open for writing does not wait: it asks not to, and breaks the lease all the same.
TEST(LinuxLeases, ReadLeaseKeepsWritersOut) {
  char path[] = "/tmp/flogscan-lease-XXXXXX";
  const int made = mkstemp(path);
  ASSERT_GE(made, 0);
  ASSERT_EQ(write(made, "[FLog::a\0", 9), 9);
  close(made);
  struct Row {
    const char* name;
    std::function<int()> writer;  // what another holder keeps open: a descriptor, or -1
    WriterExclusion writers;
  };
  void* mapped = nullptr;
  const Row rows[] = {
      {"nobody writes", [] { return -1; }, WriterExclusion::kept_out},
      {"open for writing", [&] { return open(path, O_WRONLY | O_CLOEXEC); },
       WriterExclusion::writers_present},
      {"mapped shared and writable",
       [&] {
         const int descriptor = open(path, O_RDWR | O_CLOEXEC);
         mapped = mmap(nullptr, 9, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
         close(descriptor);
         return -1;
       },
       WriterExclusion::writers_present},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const int held = row.writer();
    OrError<File> opened = open_for_reading(Path{path});
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    const WriterExclusion writers = keep_writers_out(*opened);
    if (writers == WriterExclusion::not_possible) {
      if (held >= 0) close(held);
      unlink(path);
      GTEST_SKIP() << "no lease to be had here";
    }
    EXPECT_EQ(writers, row.writers);
    if (writers == WriterExclusion::kept_out) {
      EXPECT_EQ(*writers_kept_out(*opened), true);
      EXPECT_LT(open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC), 0);
      EXPECT_EQ(errno, EWOULDBLOCK);
      EXPECT_EQ(*writers_kept_out(*opened), false);
    }
    if (held >= 0) close(held);
    if (mapped != nullptr) munmap(mapped, 9);
    mapped = nullptr;
  }
  unlink(path);
}

// Writers are kept out of a file in memory (tmpfs) as of one on a local disk: every write to
// either goes through this kernel.
TEST(LinuxLeases, FileInMemoryHasItsWritersKeptOut) {
  char path[] = "/dev/shm/flogscan-lease-XXXXXX";
  const int made = mkstemp(path);
  if (made < 0) GTEST_SKIP() << "no /dev/shm here";
  close(made);
  OrError<File> opened = open_for_reading(Path{path});
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  const WriterExclusion writers = keep_writers_out(*opened);
  unlink(path);
  if (writers == WriterExclusion::not_possible) GTEST_SKIP() << "no lease to be had here";
  EXPECT_EQ(writers, WriterExclusion::kept_out);
}

// A record lock of the report's far byte in another process (as Wine's server takes one for
// flogscan.exe's lock of that byte) holds the report's lock back, and the flock taken on the
// way is let go again; once the lock is taken, the other process's record lock is refused.
TEST(LinuxFiles, ReportLockMeetsRecordLocksOfOtherProcesses) {
  char path[] = "/tmp/flogscan-lock-XXXXXX";
  const int made = mkstemp(path);
  ASSERT_GE(made, 0);
  close(made);
  // Another process that tries the record lock of the far byte, and keeps it (while its
  // standard input stays open) where it got it: what it says is whether it did.
  const auto other_process = [&](int& talk, int& told) {
    int to_it[2];
    int from_it[2];
    EXPECT_EQ(pipe(to_it), 0);
    EXPECT_EQ(pipe(from_it), 0);
    const pid_t child = fork();
    if (child == 0) {
      close(to_it[1]);
      close(from_it[0]);
      struct flock far_byte {};
      far_byte.l_type = F_WRLCK;
      far_byte.l_whence = SEEK_SET;
      far_byte.l_start = 0x7FFFFFFFFFFFFFFE;
      far_byte.l_len = 1;
      const int descriptor = open(path, O_RDWR);
      const char got = fcntl(descriptor, F_SETLK, &far_byte) == 0 ? 'y' : 'n';
      (void)!write(from_it[1], &got, 1);
      char ignored;
      (void)!read(to_it[0], &ignored, 1);
      _exit(0);
    }
    close(to_it[0]);
    close(from_it[1]);
    talk = to_it[1];
    told = from_it[0];
    return child;
  };
  int talk = -1;
  int told = -1;
  pid_t child = other_process(talk, told);
  char got = 0;
  ASSERT_EQ(read(told, &got, 1), 1);
  ASSERT_EQ(got, 'y');
  OrError<File> report = open_for_writing(Path{path});
  ASSERT_TRUE(report.ok()) << report.error().message;
  EXPECT_EQ(try_lock_exclusive(*report), LockState::held_elsewhere);
  const int beside = open(path, O_RDONLY | O_CLOEXEC);
  EXPECT_EQ(flock(beside, LOCK_EX | LOCK_NB), 0);
  EXPECT_EQ(flock(beside, LOCK_UN), 0);
  close(beside);
  close(talk);
  close(told);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(try_lock_exclusive(*report), LockState::taken);
  child = other_process(talk, told);
  ASSERT_EQ(read(told, &got, 1), 1);
  EXPECT_EQ(got, 'n');
  close(talk);
  close(told);
  waitpid(child, nullptr, 0);
  unlink(path);
}

// A last-write time far beyond 2262 (the end of 64-bit nanoseconds) is stamped as it is.
TEST(LinuxFiles, StampOfAFarDate) {
  char path[] = "/tmp/flogscan-date-XXXXXX";
  const int descriptor = mkstemp(path);
  ASSERT_GE(descriptor, 0);
  const std::int64_t year_2400 = 13569465600;
  const timespec times[2] = {{year_2400, 5}, {year_2400, 999999999}};
  const bool dated = futimens(descriptor, times) == 0;
  close(descriptor);
  if (dated) {
    OrError<File> opened = open_for_reading(Path{path});
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    const OrError<FileStamp> stamp = file_stamp(*opened);
    ASSERT_TRUE(stamp.ok()) << stamp.error().message;
    EXPECT_EQ(stamp->written.seconds, year_2400);
    EXPECT_EQ(stamp->written.nanoseconds, 999999999);
  }
  unlink(path);
  if (!dated) GTEST_SKIP() << "the file system keeps no such date";
}

// The processors a cgroup's CPU limit allows, for both of its spellings.
TEST(LinuxProcessors, QuotaInProcessors) {
  struct Row {
    const char* limit;
    std::optional<std::size_t> processors;
  };
  for (const Row& row :
       {Row{"max 100000\n", std::nullopt}, Row{"200000 100000\n", 2}, Row{"150000 100000", 2},
        Row{"50000 100000", 1}, Row{"-1 100000", std::nullopt}, Row{"100000\n 100000\n", 1},
        Row{"", std::nullopt}, Row{"400000 0", std::nullopt},
        Row{"9223372036854775807 100000", 92233720368548},
        Row{"9223372036854775799 100000", 92233720368548},
        Row{"9223372036854775807 1", 9223372036854775807u},
        Row{"9223372036854775807 9223372036854775807", 1},
        Row{"9223372036854775808 100000", std::nullopt}}) {
    EXPECT_EQ(processors_of_quota(row.limit), row.processors) << row.limit;
  }
}

// The processors the calling thread may run on bound the count, whatever the machine has.
TEST(LinuxProcessors, AffinityBoundsTheCount) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  const std::size_t all = usable_processors();
  EXPECT_GE(all, 1u);
  EXPECT_LE(all, static_cast<std::size_t>(CPU_COUNT(&saved)));
  std::size_t first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  EXPECT_EQ(usable_processors(), 1u);
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}

}  // namespace
}  // namespace flogscan::platform
