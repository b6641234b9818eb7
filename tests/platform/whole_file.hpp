// What the platform tests share: a file read back through the layer under test.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>

#include "platform/platform.hpp"

namespace flogscan::platform {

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
