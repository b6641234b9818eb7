// Tests of the POSIX platform layer against the real system, its internal helpers reached
// through the layer's own header.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>

#include "platform/posix.hpp"

namespace flogscan::platform {
namespace {

TEST(PosixErrors, KindsHaveTheirNames) {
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

// The stamp of an open file moves with every change of its content or metadata, and with
// nothing that only reads it.
TEST(PosixFiles, StampMovesWithEveryChange) {
  char folder_template[] = "/tmp/flogscan-stamp-XXXXXX";
  ASSERT_NE(mkdtemp(folder_template), nullptr);
  const std::string folder = folder_template;
  const std::string path = folder + "/t.bin";
  const auto write_file = [&](const char* text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs(text, file);
    std::fclose(file);
    // An hour back, so that a change in the same clock tick still moves the time.
    const timespec past[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), past, 0), 0);
  };
  struct Row {
    const char* name;
    std::function<void()> change;
    bool moves;
  };
  const Row rows[] = {
      {"read", [&] { (void)query_entry(Path{path}, true); }, false},
      {"overwritten in place",
       [&] {
         const int d = open(path.c_str(), O_WRONLY);
         (void)!pwrite(d, "X", 1, 2);
         close(d);
       },
       true},
      {"grown", [&] { (void)!truncate(path.c_str(), 100); }, true},
      {"cut", [&] { (void)!truncate(path.c_str(), 1); }, true},
      {"made read-only", [&] { chmod(path.c_str(), 0444); }, true},
      {"removed", [&] { unlink(path.c_str()); }, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    write_file("[FLog::a\n");
    FileOrError opened = open_for_reading(Path{path});
    ASSERT_TRUE(opened.file) << opened.error.message;
    const StampOrError before = file_stamp(*opened.file);
    ASSERT_TRUE(before.stamp) << before.error.message;
    EXPECT_EQ(before.stamp->size, 9u);
    row.change();
    const StampOrError after = file_stamp(*opened.file);
    ASSERT_TRUE(after.stamp) << after.error.message;
    EXPECT_EQ(*after.stamp != *before.stamp, row.moves);
    unlink(path.c_str());
  }
  rmdir(folder.c_str());
}

}  // namespace
}  // namespace flogscan::platform
