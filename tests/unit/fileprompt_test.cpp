/*
 * Runs the choice of a target file against the fake platform: a test sets how the dialog ends,
 * calls `select`, then checks the path or diagnostic that came back and what the fake recorded of
 * dialogs, alerts and standard error. The fake's state is shared between tests, so it is reset
 * before the dialog outcome is set, and both come before the call. The first test sets nothing on
 * the fake, as it looks only at the request that is built.
 */
#include <gtest/gtest.h>

#include "base/stop_names.hpp"
#include "fake_platform.hpp"
#include "run/fileprompt.hpp"

namespace flogscan {
namespace {

using platform::DialogOutcomeKind;

// What came of target selection: the path picked, none (the run then ends with status 1),
// or the diagnostic of its failure.
struct Selected {
  std::optional<platform::Path> path;
  // Empty unless selection failed, so an empty path with an empty text means that no file was
  // given.
  std::string failure;
};

// Flattens the two layers of the result: a failed outcome becomes its diagnostic, while a
// successful one may still hold no path. The start folder is fixed, so tests can look for it in
// the dialog request.
Selected select(const std::vector<std::string>& entries) {
  std::vector<platform::Path> arguments;
  for (const std::string& entry : entries) arguments.push_back(platform::Path{entry});
  Outcome<std::optional<platform::Path>> selected =
      select_target(std::move(arguments), platform::Path{"/start/here"});
  if (!selected) return {std::nullopt, diagnostic(selected.error())};
  return {*selected, ""};
}

TEST(TargetSelection, RequestOpensInTheStartFolderForExecutables) {
  const platform::FileDialogRequest request = target_request(platform::Path{"/start/here"});
  ASSERT_TRUE(request.starting_folder.has_value());
  EXPECT_EQ(request.starting_folder->units, "/start/here");
  ASSERT_EQ(request.filters.size(), 1u);
  EXPECT_EQ(request.filters[0].name, "Executables");
  EXPECT_EQ(platform::filter_pattern(request.filters[0]), "*.exe");
  // Several extensions of one filter are joined by semicolons, each with its own "*.".
  EXPECT_EQ(platform::filter_pattern({"Two", {"exe", "dll"}}), "*.exe;*.dll");
}

TEST(TargetSelection, ChosenFileIsReturnedSilently) {
  fake::reset();
  fake::state().dialog_outcome = {DialogOutcomeKind::chosen, platform::Path{"/a/b.exe"}};
  const Selected selected = select({"flogscan"});
  ASSERT_TRUE(selected.path.has_value());
  EXPECT_EQ(selected.path->units, "/a/b.exe");
  EXPECT_EQ(selected.failure, "");
  EXPECT_EQ(fake::state().output, "");
  EXPECT_EQ(fake::state().error, "");
  ASSERT_EQ(fake::state().dialog_requests.size(), 1u);
  EXPECT_EQ(fake::state().dialog_requests[0].starting_folder->units, "/start/here");
  EXPECT_TRUE(fake::state().alerts.empty());
}

TEST(TargetSelection, NoFileAlertsThenPrintsUsageAndGivesNoPath) {
  for (DialogOutcomeKind kind : {DialogOutcomeKind::no_file, DialogOutcomeKind::failed}) {
    // Reset on each pass, or the second kind would find the alert and events of the first.
    fake::reset();
    fake::state().dialog_outcome = {kind, {}};
    // The usage line repeats the first entry as it stands, spaces included; "x" and "y" show up
    // nowhere.
    const Selected selected = select({"C:\\Program Files\\flogscan.exe", "x", "y"});
    EXPECT_FALSE(selected.path.has_value());
    EXPECT_EQ(selected.failure, "");
    ASSERT_EQ(fake::state().alerts.size(), 1u);
    EXPECT_EQ(fake::state().alerts[0].first, "Error");
    EXPECT_EQ(fake::state().alerts[0].second,
              "No file was given. Cannot extract FastFlags from thin air.");
    EXPECT_EQ(fake::state().error,
              "No file was given.\nUsage: C:\\Program Files\\flogscan.exe <file>\n");
    // The alert comes before the text, and both lines of text count as one "stderr" event.
    EXPECT_EQ(fake::state().events, (std::vector<std::string>{"dialog", "alert", "stderr"}));
    EXPECT_EQ(fake::state().output, "");
  }
}

// A dialog whose helper program is missing ends as every other failure, with one line more
// after the usage line that names the helper and the way around it.
TEST(TargetSelection, MissingHelperIsNamedAfterTheUsageLine) {
  fake::reset();
  // The third value names the missing helper; the test above leaves it out and gets no extra line.
  fake::state().dialog_outcome = {DialogOutcomeKind::failed, {}, "zenity"};
  const Selected selected = select({"./flogscan"});
  EXPECT_FALSE(selected.path.has_value());
  EXPECT_EQ(selected.failure, "");
  EXPECT_EQ(fake::state().alerts.size(), 1u);
  EXPECT_EQ(fake::state().error,
            "No file was given.\nUsage: ./flogscan <file>\n"
            "A file dialog needs zenity, which was not found; give the file as the argument "
            "instead.\n");
  EXPECT_EQ(fake::state().events, (std::vector<std::string>{"dialog", "alert", "stderr"}));
}

// An alert that cannot be shown is the alert failure, and the usage line is not written.
TEST(TargetSelection, AlertThatCannotBeShownIsTheAlertFailure) {
  fake::reset();
  fake::state().dialog_outcome = {DialogOutcomeKind::no_file, {}};
  fake::state().alert_error =
      platform::OsError{1400, platform::ErrorKind::uncategorized, "Invalid window handle."};
  const Selected selected = select({"flogscan"});
  EXPECT_EQ(selected.failure,
            "flogscan: stopped at " + std::string(alert_stop) +
                ": cannot show the error "
                "alert: Invalid window handle. (os error 1400, kind uncategorized)\n");
  // The diagnostic is only returned here, not printed.
  EXPECT_EQ(fake::state().error, "");
}

}  // namespace
}  // namespace flogscan
