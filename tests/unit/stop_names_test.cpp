// The stop names are the program's stable names for its failures: users and scripts tell the
// failures apart by them, so each constant is pinned here to its text, once. Every other unit
// test names a stop by its constant.
#include <gtest/gtest.h>

#include <set>
#include <string_view>

#include "base/stop_names.hpp"

namespace flogscan {
namespace {

TEST(StopNames, EachNameKeepsItsText) {
  struct Row {
    std::string_view constant;
    std::string_view text;
  };
  const Row rows[] = {
      {working_directory_stop, "src/main line 10, column 42"},
      {canonical_form_stop, "src/main line 12, column 67"},
      {argument_stop, "src/main line 16, column 31"},
      {memory_stop, "src/main line 38, column 5"},
      {invalid_canonical_form_stop, "src/main line 6, column 19"},
      {alert_stop, "src/utils/fileprompt line 20, column 18"},
      {target_open_stop, "src/utils/extractor line 29, column 45"},
      {target_read_stop, "src/utils/extractor line 33, column 37"},
      {report_stop, "src/main line 62, column 8"},
      {standard_output_stop, "src/utils/console line 14, column 9"},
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
