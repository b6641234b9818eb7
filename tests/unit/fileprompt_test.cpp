/*
 * Tests how the target is chosen through the file dialog: the request made, the path returned, and
 * the alert, messages and status when no file comes back. Each test that runs the selection resets
 * the fake platform, sets the dialog's outcome, calls the helper `select`, and then reads what was
 * recorded. The end of the process arrives as an exception, which the helper turns into a status.
 */
#include <gtest/gtest.h>

#include "console/locations.hpp"
#include "fake_platform.hpp"
#include "run/fileprompt.hpp"

namespace flogscan {
namespace {

using platform::DialogOutcomeKind;

// Runs target selection; the status it ended the process with, or -1 when it returned.
int select(std::vector<std::string> arguments, platform::Path* chosen = nullptr) {
  // -1 stands apart from the statuses expected here, 1 and 101. `chosen` is written only when a
  // path was returned, so it keeps its old value after an exit.
  try {
    platform::Path path = select_target(std::move(arguments), platform::Path{"/start/here"});
    if (chosen) *chosen = path;
    return -1;
  } catch (const fake::ProcessExit& exit) {
    return exit.status;
  }
}

TEST(TargetSelection, RequestOpensInTheStartFolderForExecutables) {
  const platform::FileDialogRequest request = target_request(platform::Path{"/start/here"});
  // An assertion that stops the test, since the next line reads the optional's value.
  ASSERT_TRUE(request.starting_folder.has_value());
  EXPECT_EQ(request.starting_folder->units, "/start/here");
  ASSERT_EQ(request.filters.size(), 1u);
  EXPECT_EQ(request.filters[0].name, "Executables");
  EXPECT_EQ(platform::filter_pattern(request.filters[0]), "*.exe");
  // Several extensions share one pattern, each with its own "*." and joined by semicolons.
  EXPECT_EQ(platform::filter_pattern({"Two", {"exe", "dll"}}), "*.exe;*.dll");
}

TEST(TargetSelection, ChosenFileIsReturnedSilently) {
  fake::reset();
  fake::state().dialog_outcome = {DialogOutcomeKind::chosen, platform::Path{"/a/b.exe"}};
  platform::Path chosen;
  EXPECT_EQ(select({"flogscan"}, &chosen), -1);
  EXPECT_EQ(chosen.units, "/a/b.exe");
  EXPECT_EQ(fake::state().output, "");
  EXPECT_EQ(fake::state().error, "");
  ASSERT_EQ(fake::state().dialog_requests.size(), 1u);
  EXPECT_EQ(fake::state().dialog_requests[0].starting_folder->units, "/start/here");
  EXPECT_TRUE(fake::state().alerts.empty());
}

TEST(TargetSelection, NoFileAlertsThenPrintsUsageAndExitsWithOne) {
  for (DialogOutcomeKind kind : {DialogOutcomeKind::no_file, DialogOutcomeKind::failed}) {
    // Reset in each pass, or the second kind would find the first one's alert and text still
    // recorded.
    fake::reset();
    fake::state().dialog_outcome = {kind, {}};
    // The usage line repeats the first argument as given, spaces included. With two further
    // arguments the dialog still opens and neither is taken as the file.
    EXPECT_EQ(select({"C:\\Program Files\\flogscan.exe", "x", "y"}), 1);
    ASSERT_EQ(fake::state().alerts.size(), 1u);
    EXPECT_EQ(fake::state().alerts[0].first, "Error");
    EXPECT_EQ(fake::state().alerts[0].second,
              "No file was given. Cannot extract FastFlags from thin air.");
    EXPECT_EQ(fake::state().error,
              "No file was given.\nUsage: C:\\Program Files\\flogscan.exe <file>\n");
    // The alert comes before the text on standard error, and the single "stderr" shows that both
    // lines went out in one write.
    EXPECT_EQ(fake::state().events, (std::vector<std::string>{"dialog", "alert", "stderr"}));
    EXPECT_EQ(fake::state().output, "");
  }
}

// A dialog whose helper program is missing ends as every other failure, with one line more
// after the usage line that names the helper and the way around it.
TEST(TargetSelection, MissingHelperIsNamedAfterTheUsageLine) {
  fake::reset();
  fake::state().dialog_outcome = {DialogOutcomeKind::failed, {}, "zenity"};
  EXPECT_EQ(select({"./flogscan"}), 1);
  EXPECT_EQ(fake::state().alerts.size(), 1u);
  // The first two lines are the same as without a helper's name; the third is added in the same
  // write, so the events do not change.
  EXPECT_EQ(fake::state().error,
            "No file was given.\nUsage: ./flogscan <file>\n"
            "A file dialog needs zenity, which was not found; give the file as the argument "
            "instead.\n");
  EXPECT_EQ(fake::state().events, (std::vector<std::string>{"dialog", "alert", "stderr"}));
}

TEST(TargetSelection, AlertThatCannotBeShownStops) {
  fake::reset();
  fake::state().dialog_outcome = {DialogOutcomeKind::no_file, {}};
  fake::state().alert_error =
      platform::OsError{1400, platform::ErrorKind::uncategorized, "Invalid window handle."};
  // The status is 101 instead of 1, and standard error holds only the stop line: the usage text is
  // not printed once the alert has failed.
  EXPECT_EQ(select({"flogscan"}), 101);
  EXPECT_EQ(fake::state().error,
            "flogscan: stopped at " + std::string(alert_location) +
                ": cannot show the error "
                "alert: Invalid window handle. (os error 1400, kind uncategorized)\n");
}

}  // namespace
}  // namespace flogscan
