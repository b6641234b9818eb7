// The stop locations are the program's stable names for its failures: users and scripts tell
// the failures apart by them, so each constant is pinned here to its text, once. Every other
// test names a location by its constant.
#include <gtest/gtest.h>

#include <set>
#include <string_view>

#include "base/locations.hpp"

namespace flogscan {
namespace {

TEST(StopLocations, EachNameKeepsItsText) {
  struct Row {
    std::string_view constant;
    std::string_view text;
  };
  const Row rows[] = {
      {working_directory_location, "src/main line 10, column 42"},
      {canonical_form_location, "src/main line 12, column 67"},
      {argument_location, "src/main line 16, column 31"},
      {memory_location, "src/main line 38, column 5"},
      {invalid_canonical_form_location, "src/main line 6, column 19"},
      {alert_location, "src/utils/fileprompt line 20, column 18"},
      {target_open_location, "src/utils/extractor line 29, column 45"},
      {target_read_location, "src/utils/extractor line 33, column 37"},
      {report_location, "src/main line 62, column 8"},
      {standard_output_location, "src/utils/console line 14, column 9"},
  };
  std::set<std::string_view> texts;
  for (const Row& row : rows) {
    EXPECT_EQ(row.constant, row.text);
    texts.insert(row.text);
  }
  EXPECT_EQ(texts.size(), std::size(rows)) << "two failures share a name";
}

}  // namespace
}  // namespace flogscan
