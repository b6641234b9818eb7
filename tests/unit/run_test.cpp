// The run sequence as a whole, on the fake platform: which road each command line takes, what
// it prints and asks, and how it ends.
#include <gtest/gtest.h>

#include "base/stop_names.hpp"
#include "fake_platform.hpp"
#include "platform/platform.hpp"
#include "run/run.hpp"

namespace flogscan {
namespace {

using platform::DialogOutcomeKind;

constexpr std::string_view notices =
    "Too few arguments, assuming no file was given!\n"
    "Opening a file dialog prompt for you to select a executable...\n";
// What a complete run prints from its scan on, for the target below read in 2.5 ms.
constexpr std::string_view scan_and_summary =
    "Parsing bytes...\nProcessing bytes to find FastLogs...\n"
    "Found FLog starting at byte: 1 (10% read)\nBytes processed: 10\n"
    "Took: 2.5ms\nFLogs found: 1\nDFLogs found: 0\n\nWriting results to output.txt...\n";
constexpr std::string_view report =
    "--- INFO START ---\nFLogs found: 1\nDFLogs found: 0\nTime taken: 2.5ms\n--- INFO END ---\n"
    "--- FLOGS START ---\n[FLog::a\n--- FLOGS END ---\n--- DFLOGS START ---\n--- DFLOGS END ---";

// The road is the argument road only for exactly one argument: with none and with several,
// the notices come and the dialog opens in the working folder, the arguments unused even
// where they name a file. Every road asks for the console to be held at exit before anything
// else happens, so that each of its ways out (a complete run, "is not a file", no pick, a stop)
// is held where the platform finds a console window of the run's own.
TEST(RunRoads, ArgumentCountChoosesTheRoad) {
  struct Case {
    std::vector<std::string> command_line;
    DialogOutcomeKind dialog;  // what the dialog gives, if it opens
    std::optional<platform::OsError> alert_error;
    int status;
    bool dialog_road;
    std::string output;
    std::string error;
    bool report_opens = true;
  };
  const std::string complete = std::string(scan_and_summary);
  const std::string chosen =
      "Got file: \"/work/chosen.exe\"\n"
      "Reading executable: \"/work/chosen.exe\"\n" +
      complete;
  const std::string usage_of_flogscan = "No file was given.\nUsage: flogscan <file>\n";
  const Case cases[] = {
      {{"flogscan"}, DialogOutcomeKind::chosen, std::nullopt, 0, true, chosen, ""},
      {{"flogscan"}, DialogOutcomeKind::no_file, std::nullopt, 1, true, "", usage_of_flogscan},
      {{"flogscan"},
       DialogOutcomeKind::failed,
       platform::OsError{5, platform::ErrorKind::permission_denied, "no"},
       101,
       true,
       "",
       "flogscan: stopped at " + std::string(alert_stop) +
           ": cannot show the error "
           "alert: no (os error 5, kind permission denied)\n"},
      {{"flogscan", "a.exe"},
       DialogOutcomeKind::failed,
       std::nullopt,
       0,
       false,
       "Reading executable: \"a.exe\"\n" + complete,
       ""},
      {{"flogscan", "a.exe"},
       DialogOutcomeKind::failed,
       std::nullopt,
       101,
       false,
       "Reading executable: \"a.exe\"\n" + complete,
       "flogscan: stopped at " + std::string(report_stop) +
           ": cannot create or empty \"output.txt\": "
           "denied (os error 13, kind permission denied)\n",
       false},
      {{"flogscan", "missing.exe"},
       DialogOutcomeKind::failed,
       std::nullopt,
       1,
       false,
       "",
       "missing.exe is not a file, cannot continue.\n"},
      {{"flogscan", "a.exe", "b.exe"},
       DialogOutcomeKind::chosen,
       std::nullopt,
       0,
       true,
       chosen,
       ""},
      {{"flogscan", "a.exe", "b.exe", "c.exe"},
       DialogOutcomeKind::no_file,
       std::nullopt,
       1,
       true,
       "",
       usage_of_flogscan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.command_line));
    fake::reset();
    fake::state().command_line = c.command_line;
    using platform::EntryKind;
    fake::state().entries = {{"a.exe", EntryKind::file},
                             {"b.exe", EntryKind::file},
                             {"/work/chosen.exe", EntryKind::file}};
    fake::state().file_content = fake::content(std::string_view("x[FLog::a\0", 10));
    fake::state().clock = {{7, 999000000}, {8, 1500000}};
    fake::state().report_opens = c.report_opens;
    fake::state().dialog_outcome = {c.dialog, platform::Path{"/work/chosen.exe"}};
    fake::state().alert_error = c.alert_error;
    EXPECT_EQ(run(), c.status);
    EXPECT_EQ(fake::state().output, (c.dialog_road ? std::string(notices) : "") + c.output);
    EXPECT_EQ(fake::state().error, c.error);
    EXPECT_EQ(fake::state().written, c.status == 0 ? report : "");
    EXPECT_EQ(fake::state().exit_prompt, "Press Enter to close this window...\n");
    ASSERT_FALSE(fake::state().events.empty());
    EXPECT_EQ(fake::state().events.front(), "hold");
    if (c.dialog_road) {
      ASSERT_EQ(fake::state().dialog_requests.size(), 1u);
      EXPECT_EQ(fake::state().dialog_requests[0].starting_folder->units, "/work");
      EXPECT_EQ(fake::state().alerts.size(), c.dialog == DialogOutcomeKind::chosen ? 0u : 1u);
    } else {
      EXPECT_TRUE(fake::state().dialog_requests.empty());
      EXPECT_TRUE(fake::state().alerts.empty());
    }
  }
}

}  // namespace
}  // namespace flogscan
