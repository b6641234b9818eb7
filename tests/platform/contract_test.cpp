// What every platform library promises, tested against the real system through platform.hpp
// alone: compiled once against the POSIX library and once against the Windows one (which runs
// under Wine). The files are made with the standard library, as another program would.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/platform.hpp"
#include "whole_file.hpp"

namespace flogscan::platform {
namespace {

namespace fs = std::filesystem;

// A path of the standard library as the platform layer's units, and back.
Path path_of(const fs::path& path) {
  const std::u8string units = path.u8string();
  return Path{std::string(units.begin(), units.end())};
}
fs::path fs_path(const std::string& units) {
  return fs::path(std::u8string(units.begin(), units.end()));
}

// Each test runs in a new folder of its own under the temporary folder, as working directory.
class Platform : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    folder_ = fs::temp_directory_path() /
              ("flogscan-contract-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    fs::current_path(folder_);
  }

  void TearDown() override {
    fs::current_path(previous_);
    std::error_code ignored;
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (const auto& entry : fs::recursive_directory_iterator(folder_, ignored)) {
      fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(folder_, ignored);
  }

  // Creates `name` in the test's folder with `content`, its last write an hour back, so that a
  // change in the same clock tick still moves the time.
  void make_file(const std::string& name, const std::string& content) {
    {
      std::ofstream file(folder_ / name, std::ios::binary | std::ios::trunc);
      file << content;
    }
    fs::last_write_time(folder_ / name, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }

  std::string read_file(const std::string& name) { return read_through_layer(name); }

  // The file's bytes as another program reads them, whoever else has it open.
  std::string read_plainly(const std::string& name) {
    std::ifstream file(folder_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  fs::path folder_;
  fs::path previous_;
};

// The size and last-write time of an open file's stamp move with every change of its bytes
// (and with a new last-write time, which says they may have changed), and with nothing that
// only reads the file or changes its name, its links or its permissions, or removes it while
// it is open. (What moves its status-change time is each system's own.)
TEST_F(Platform, StampMovesWithTheBytesAlone) {
  const fs::path path = folder_ / "t.bin";
  const fs::path other = folder_ / "other.bin";
  struct Row {
    const char* name;
    std::function<void()> change;
    bool moves;
  };
  const Row rows[] = {
      {"read", [&] { (void)read_file("t.bin"); }, false},
      {"overwritten in place",
       [&] {
         std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
         file.seekp(2);
         file << 'X';
       },
       true},
      {"grown", [&] { fs::resize_file(path, 100); }, true},
      {"cut", [&] { fs::resize_file(path, 1); }, true},
      {"touched", [&] { fs::last_write_time(path, fs::file_time_type::clock::now()); }, true},
      {"made read-only",
       [&] { fs::permissions(path, fs::perms::owner_write, fs::perm_options::remove); }, false},
      {"renamed", [&] { fs::rename(path, other); }, false},
      {"linked", [&] { fs::create_hard_link(path, other); }, false},
      {"removed", [&] { fs::remove(path); }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    make_file("t.bin", "[FLog::a\n");
    OrError<File> opened = open_letting_writers_in("t.bin");
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    const OrError<FileStamp> before = file_stamp(*opened);
    ASSERT_TRUE(before.ok()) << before.error().message;
    EXPECT_EQ(before->size, 9u);
    row.change();
    const OrError<FileStamp> after = file_stamp(*opened);
    ASSERT_TRUE(after.ok()) << after.error().message;
    EXPECT_EQ(after->size != before->size || after->written != before->written, row.moves);
    opened->reset();
    std::error_code ignored;
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add, ignored);
    fs::remove(path, ignored);
    fs::remove(other, ignored);
  }
}

// A file written now is stamped with a time of the file clock: one it has reached, and not
// long before it (the coarse clock of file systems lags by a tick; a file system of whole
// seconds rounds down, of two seconds too). The clock's tick is at most 15.625 ms, and a
// pause lasts at least as long as asked.
TEST_F(Platform, FileClockIsTheClockOfStamps) {
  EXPECT_GT(file_clock_tick(), 0);
  EXPECT_LE(file_clock_tick(), 15'625'000);
  const FileTime before = read_file_clock();
  { std::ofstream(folder_ / "fresh.bin", std::ios::binary) << "[FLog::a"; }
  OrError<File> opened = open_for_reading(Path{"fresh.bin"});
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  const OrError<FileStamp> stamp = file_stamp(*opened);
  ASSERT_TRUE(stamp.ok()) << stamp.error().message;
  const FileTime after = read_file_clock();
  EXPECT_LE(stamp->written, after);
  EXPECT_GE(stamp->written, (FileTime{before.seconds - 2, before.nanoseconds}));
  EXPECT_LT(after.nanoseconds, 1'000'000'000);

  const ClockReading start = read_clock();
  pause_for(20'000'000);
  const ClockReading end = read_clock();
  const std::int64_t paused =
      static_cast<std::int64_t>(end.seconds - start.seconds) * 1'000'000'000 +
      (static_cast<std::int64_t>(end.nanoseconds) - start.nanoseconds);
  EXPECT_GE(paused, 20'000'000);
}

// Where the system gives a signal of writes, a write through another handle, a growth and a
// cut are each seen, and nothing before; where it gives none, nothing ever is.
TEST_F(Platform, WriteWatchSeesWhatMovesTheBytes) {
  const fs::path path = folder_ / "t.bin";
  struct Row {
    const char* name;
    std::function<void()> change;
  };
  const Row rows[] = {
      {"overwritten in place",
       [&] {
         std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
         file.seekp(2);
         file << 'X';
       }},
      {"grown", [&] { fs::resize_file(path, 100); }},
      {"cut", [&] { fs::resize_file(path, 1); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    make_file("t.bin", "[FLog::a\n");
    OrError<File> opened = open_letting_writers_in("t.bin");
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    WriteWatch watch = watch_writes(*opened);
    const OrError<bool> before = written_since(watch, *opened);
    ASSERT_TRUE(before.ok()) << before.error().message;
    EXPECT_FALSE(*before);
    row.change();
    const OrError<bool> after = written_since(watch, *opened);
    ASSERT_TRUE(after.ok()) << after.error().message;
    EXPECT_EQ(*after, watch.valid());
  }
}

// A whole file comes back byte for byte, an empty one as no bytes; what cannot be opened says
// why.
TEST_F(Platform, WholeFilesAreMappedOrRead) {
  std::string content(3 * 65536 + 17, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 251);
  make_file("big.bin", content);
  make_file("empty.bin", "");
  EXPECT_TRUE(read_file("big.bin") == content);
  EXPECT_EQ(read_file("empty.bin"), "");
  const OrError<File> missing = open_for_reading(Path{"missing.bin"});
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::not_found);
  fs::create_directory(folder_ / "folder");
  OrError<File> folder = open_for_reading(Path{"folder"});
  if (folder.ok()) {
    // A system that opens a folder for reading refuses to read it.
    EXPECT_FALSE(read_whole_file(*folder).ok());
  }
}

// Opening for writing keeps a file that is there as it is, until it is emptied, and creates
// one that is not; a folder in its place is refused.
TEST_F(Platform, WritingKeepsUntilEmptiedOrCreates) {
  make_file("report.txt", std::string(5000, 'o'));
  OrError<File> opened = open_for_writing(Path{"report.txt"});
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  EXPECT_EQ(read_plainly("report.txt"), std::string(5000, 'o'));
  ASSERT_TRUE(empty_file(*opened));
  const OrError<std::uint64_t> write = write_some(*opened, std::span<const char>("new", 3));
  ASSERT_TRUE(write.ok());
  EXPECT_EQ(*write, 3u);
  EXPECT_TRUE(close_file(*opened));
  EXPECT_FALSE(opened->valid());
  EXPECT_EQ(read_plainly("report.txt"), "new");

  OrError<File> created = open_for_writing(Path{"fresh.txt"});
  ASSERT_TRUE(created.ok()) << created.error().message;
  EXPECT_TRUE(close_file(*created));
  EXPECT_EQ(read_plainly("fresh.txt"), "");

  fs::create_directory(folder_ / "output.txt");
  const OrError<File> folder = open_for_writing(Path{"output.txt"});
  EXPECT_FALSE(folder.ok());
  EXPECT_NE(folder.error().code, 0);
}

// Every open of one file, through any of its names, has the one identity; another file has
// another. (One at a time: on Windows a file open for reading cannot be opened for writing.)
TEST_F(Platform, IdentityIsTheFilesWhateverItsName) {
  make_file("t.bin", "x");
  make_file("other.bin", "x");
  fs::create_hard_link(folder_ / "t.bin", folder_ / "linked.bin");
  const auto identity_of = [](OrError<File> opened) -> std::optional<FileIdentity> {
    if (!opened) return std::nullopt;
    const OrError<FileIdentity> identity = file_identity(*opened);
    if (!identity) return std::nullopt;
    return *identity;
  };
  const std::optional<FileIdentity> read = identity_of(open_for_reading(Path{"t.bin"}));
  const std::optional<FileIdentity> linked = identity_of(open_for_writing(Path{"linked.bin"}));
  const std::optional<FileIdentity> other = identity_of(open_for_writing(Path{"other.bin"}));
  ASSERT_TRUE(read && linked && other);
  EXPECT_EQ(*read, *linked);
  EXPECT_NE(*read, *other);
}

// The exclusive lock binds whoever takes it: a second open of the file finds it held until
// the first is closed. It leaves every byte of the file to be read and written.
TEST_F(Platform, ExclusiveLockHoldsOffASecondTaker) {
  make_file("output.txt", "earlier");
  OrError<File> first = open_for_writing(Path{"output.txt"});
  OrError<File> second = open_for_writing(Path{"output.txt"});
  ASSERT_TRUE(first.ok() && second.ok());
  ASSERT_EQ(try_lock_exclusive(*first), LockState::taken);
  EXPECT_EQ(try_lock_exclusive(*second), LockState::held_elsewhere);
  EXPECT_EQ(read_plainly("output.txt"), "earlier");
  const OrError<std::uint64_t> write = write_some(*second, std::span<const char>("E", 1));
  ASSERT_TRUE(write.ok()) << write.error().message;
  EXPECT_EQ(read_plainly("output.txt"), "Earlier");
  EXPECT_TRUE(close_file(*first));
  EXPECT_EQ(try_lock_exclusive(*second), LockState::taken);
}

// A file that nobody writes to has its writers kept out, where the system can, for as long as
// no program tries to write to it.
TEST_F(Platform, WritersKeptOutOfAFileNobodyWrites) {
  make_file("t.bin", "[FLog::a");
  OrError<File> opened = open_for_reading(Path{"t.bin"});
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  const WriterExclusion writers = keep_writers_out(*opened);
  ASSERT_NE(writers, WriterExclusion::writers_present);
  if (writers == WriterExclusion::not_possible) GTEST_SKIP() << "no writers can be kept out here";
  const OrError<bool> kept = writers_kept_out(*opened);
  ASSERT_TRUE(kept.ok()) << kept.error().message;
  EXPECT_TRUE(*kept);
  EXPECT_EQ(read_plainly("t.bin"), "[FLog::a");
}

// Files, folders and what is missing.
TEST_F(Platform, EntryKinds) {
  make_file("file.exe", "x");
  fs::create_directory(folder_ / "folder");
  const OrError<EntryKind> file = entry_kind(Path{"file.exe"});
  ASSERT_TRUE(file.ok()) << file.error().message;
  EXPECT_EQ(*file, EntryKind::file);
  const OrError<EntryKind> folder = entry_kind(Path{"folder"});
  ASSERT_TRUE(folder.ok()) << folder.error().message;
  EXPECT_EQ(*folder, EntryKind::folder);
  const OrError<EntryKind> missing = entry_kind(Path{"missing.exe"});
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::not_found);
}

// The working directory is the process's, and its final path names the same folder.
TEST_F(Platform, WorkingDirectoryAndItsFinalPath) {
  const OrError<Path> working = working_directory();
  ASSERT_TRUE(working.ok()) << working.error().message;
  EXPECT_TRUE(fs::equivalent(fs_path(working->units), folder_));
  const OrError<Path> final_path = final_path_of_folder(*working);
  ASSERT_TRUE(final_path.ok()) << final_path.error().message;
  std::string units = final_path->units;
  if (path_conventions.has_verbatim_prefix && units.starts_with("\\\\?\\")) units.erase(0, 4);
  EXPECT_TRUE(fs::equivalent(fs_path(units), folder_)) << final_path->units;
  const OrError<Path> missing = final_path_of_folder(path_of(folder_ / "no such folder"));
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind, ErrorKind::not_found);
}

// At least one processor, and never more than the system says it has (under Wine with a
// narrowed affinity, the system's count is narrowed and the Windows affinity mask is not).
TEST(PlatformProcessors, AtLeastOneAndNoMoreThanTheSystemHas) {
  EXPECT_GE(usable_processors(), 1u);
  EXPECT_LE(usable_processors(), std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace
}  // namespace flogscan::platform
