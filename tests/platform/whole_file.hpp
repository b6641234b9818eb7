// What the platform tests share: a file read back through the layer under test, and a file
// opened so that other programs may still write to it.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "platform/platform.hpp"

namespace flogscan::platform {

// The file `name` open for reading while others may write to it, as the target is where
// writers cannot be kept out, for what its stamp and the write watch tell of their writes. On
// Linux the layer's own open, which keeps nobody out by itself; Windows' own refuses writers,
// so the file is opened there sharing writes as well.
inline OrError<File> open_letting_writers_in(const std::string& name) {
#if defined(_WIN32)
  const std::wstring units(name.begin(), name.end());
  HANDLE handle = CreateFileW(units.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    return pass_on(OsError{static_cast<std::int64_t>(GetLastError()), ErrorKind::uncategorized,
                           "CreateFileW failed"});
  }
  return File(reinterpret_cast<std::intptr_t>(handle));
#else
  return open_for_reading(Path{name});
#endif
}

// The whole content of the file `name`, opened and read as a run reads its target; a failure
// on the way fails the test and gives an empty text.
inline std::string read_through_layer(const std::string& name) {
  OrError<File> opened = open_for_reading(Path{name});
  EXPECT_TRUE(opened.ok()) << opened.error().message;
  if (!opened.ok()) return {};
  OrError<FileBytes> read = read_whole_file(*opened);
  EXPECT_TRUE(read.ok()) << read.error().message;
  if (!read.ok()) return {};
  const std::span<const unsigned char> bytes = read->bytes();
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace flogscan::platform
