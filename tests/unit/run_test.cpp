#include <gtest/gtest.h>

#include "fake_platform.hpp"
#include "platform/platform.hpp"

namespace flogscan {
namespace {

// Every road out of a run that came to the dialog holds the console before its first dialog
// step; a run given its one argument never does, whichever way it ends.
TEST(RunRoads, OnlyTheDialogRoadHoldsTheConsoleAtExit) {
  struct Case {
    std::vector<std::string> command_line;
    std::optional<platform::OsError> alert_error;
    int status;
    bool holds;
  };
  const Case cases[] = {
      {{"flogscan"}, std::nullopt, 1, true},
      {{"flogscan", "a.exe", "b.exe"}, std::nullopt, 1, true},
      {{"flogscan"}, platform::OsError{5, platform::ErrorKind::permission_denied, "no"}, 101, true},
      {{"flogscan", "missing.exe"}, std::nullopt, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command_line.size());
    fake::reset();
    fake::state().command_line = c.command_line;
    fake::state().alert_error = c.alert_error;
    int status = -1;
    try {
      run();
    } catch (const fake::ProcessExit& exit) {
      status = exit.status;
    }
    EXPECT_EQ(status, c.status);
    if (c.holds) {
      EXPECT_EQ(fake::state().exit_prompt, "Press Enter to close this window...\n");
      ASSERT_FALSE(fake::state().events.empty());
      EXPECT_EQ(fake::state().events.front(), "hold");
    } else {
      EXPECT_FALSE(fake::state().exit_prompt.has_value());
      EXPECT_EQ(fake::state().error, "missing.exe is not a file, cannot continue.\n");
    }
  }
}

}  // namespace
}  // namespace flogscan
