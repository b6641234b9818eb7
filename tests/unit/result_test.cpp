// The one result type: a value or what failed, never both, whatever the value or the error is.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "base/result.hpp"

namespace flogscan {
namespace {

TEST(Result, HoldsAValueOrAnError) {
  struct Row {
    const char* name;
    Result<std::string, int> result;
    bool ok;
    std::string value;
    int error;
  };
  Row rows[] = {
      {"a value", std::string("text"), true, "text", 0},
      {"an empty value is a value", std::string(), true, "", 0},
      {"a failure", pass_on(13), false, "", 13},
      {"a failure whose error is zero is a failure", pass_on(0), false, "", 0},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.result.ok(), row.ok);
    EXPECT_EQ(static_cast<bool>(row.result), row.ok);
    if (row.ok) {
      EXPECT_EQ(*row.result, row.value);
      EXPECT_EQ(row.result->size(), row.value.size());
      EXPECT_EQ(std::move(row.result).value(), row.value);
    } else {
      EXPECT_EQ(row.result.error(), row.error);
      EXPECT_EQ(std::move(row.result).error(), row.error);
    }
  }
}

TEST(Result, WithoutAValueHoldsSuccessOrAnError) {
  struct Row {
    const char* name;
    Result<void, std::string> result;
    bool ok;
    std::string error;
  };
  const Row rows[] = {
      {"success", {}, true, ""},
      {"a failure", pass_on(std::string("denied")), false, "denied"},
      {"a failure whose error is empty is a failure", pass_on(std::string()), false, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.result.ok(), row.ok);
    EXPECT_EQ(static_cast<bool>(row.result), row.ok);
    if (!row.ok) {
      EXPECT_EQ(row.result.error(), row.error);
    }
  }
}

}  // namespace
}  // namespace flogscan
