// Every call to the platform that may fail, made to fail in turn: whole runs on the fake, each
// with one call of one operation failing, the first call of each operation, its second, and so
// on through every call a clean run makes. Each run ends as a clean run does, or with the
// ending of that operation's failure (its stop and the system's error, or the declined file
// test), having printed no more than the clean run had by then, and with the earlier report
// kept unless the report had been begun. The operations and their calls come from the clean
// run itself, so that a new operation is swept as soon as the fake counts it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/stop_names.hpp"
#include "fake_platform.hpp"
#include "platform/platform.hpp"
#include "run/run.hpp"

namespace flogscan {
namespace {

using platform::DialogOutcomeKind;
using platform::ErrorKind;
using platform::OsError;

// How a run ends when an operation fails: the error the operation is given, the stop's name
// (empty for a stop that has nowhere to tell it, "declined" for the file test's end),
// and whether the run may do without the call and end as a clean run does.
struct Ending {
  OsError error;
  std::string_view stop_name;
  bool may_go_without = false;
};

constexpr std::string_view declined = "declined";

// What each operation's failure ends in. Closing the target, which the run has read whole by
// then, may fail without an ending of its own; the fake names each close by its file.
const std::map<std::string, Ending>& endings() {
  static const std::map<std::string, Ending> table = {
      {"working_directory", {{2, ErrorKind::not_found, "gone"}, working_directory_stop}},
      {"final_path_of_folder", {{13, ErrorKind::permission_denied, "denied"}, canonical_form_stop}},
      {"entry_kind", {{13, ErrorKind::permission_denied, "denied"}, declined}},
      {"write_stream output", {{32, ErrorKind::broken_pipe, "broken pipe"}, standard_output_stop}},
      {"write_stream error", {{9, ErrorKind::bad_file_descriptor, "bad descriptor"}, {}}},
      {"open_for_reading", {{13, ErrorKind::permission_denied, "denied"}, target_open_stop}},
      {"file_stamp", {{5, ErrorKind::input_output_error, "i/o"}, target_read_stop}},
      {"written_since", {{5, ErrorKind::input_output_error, "i/o"}, target_read_stop}},
      {"read_whole_file", {{5, ErrorKind::input_output_error, "i/o"}, target_read_stop}},
      {"file_identity target", {{5, ErrorKind::input_output_error, "i/o"}, target_read_stop}},
      {"writers_kept_out", {{5, ErrorKind::input_output_error, "i/o"}, target_read_stop}},
      {"open_for_writing", {{13, ErrorKind::permission_denied, "denied"}, report_stop}},
      {"file_identity report", {{5, ErrorKind::input_output_error, "i/o"}, report_stop}},
      {"empty_file", {{28, ErrorKind::storage_full, "full"}, report_stop}},
      {"write_some", {{28, ErrorKind::storage_full, "full"}, report_stop}},
      {"close_file target", {{5, ErrorKind::input_output_error, "i/o"}, {}, true}},
      {"close_file report", {{5, ErrorKind::input_output_error, "i/o"}, report_stop}},
      {"show_error_alert", {{1400, ErrorKind::uncategorized, "no window"}, alert_stop}},
  };
  return table;
}

// A road through the run, set up on a fresh fake.
struct Road {
  const char* name;
  std::vector<std::string> command_line;
  DialogOutcomeKind dialog;
};

// What a run did.
struct Seen {
  int status = 0;
  std::string output;
  std::string error;
  std::string report;
  bool report_emptied = false;
  std::map<std::string, std::size_t> calls;
};

constexpr std::string_view earlier_report = "the report of an earlier run";

Seen run_road(const Road& road, const fake::State::Injection& failing) {
  fake::reset();
  fake::state().command_line = road.command_line;
  fake::state().entries = {{"t.exe", platform::EntryKind::file},
                           {"/work/t.exe", platform::EntryKind::file}};
  fake::state().file_content = fake::content(std::string_view("x[FLog::a\0[DFLog::bc\0", 21));
  fake::state().write_signal = fake::State::WriteSignal::quiet;
  // Written a moment ago, so that the run waits for the clock and stamps the file again.
  fake::state().file_written = fake::state().file_clock;
  fake::state().report_opens = true;
  fake::state().written = std::string(earlier_report);
  fake::state().most_per_write = 16;
  fake::state().dialog_outcome = {road.dialog, platform::Path{"/work/t.exe"}};
  fake::state().failing = failing;
  Seen seen;
  seen.status = run();
  seen.output = fake::state().output;
  seen.error = fake::state().error;
  seen.report = fake::state().written;
  seen.report_emptied = fake::state().report_emptied;
  seen.calls = fake::state().calls;
  return seen;
}

TEST(FailingCalls, EachCallFailingEndsTheRunAsItsFailureDoes) {
  const Road roads[] = {
      {"argument road", {"flogscan", "t.exe"}, DialogOutcomeKind::failed},
      {"dialog road, a file picked", {"flogscan"}, DialogOutcomeKind::chosen},
      {"dialog road, none picked", {"flogscan"}, DialogOutcomeKind::no_file},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    const Seen clean = run_road(road, {});
    ASSERT_NE(clean.status, 101) << clean.error;
    ASSERT_FALSE(clean.calls.empty());
    for (const auto& [operation, count] : clean.calls) {
      const auto known = endings().find(operation);
      if (known == endings().end()) {
        ADD_FAILURE() << "no ending is known for a failure of " << operation;
        continue;
      }
      const Ending& ending = known->second;
      for (std::size_t occurrence = 1; occurrence <= count; ++occurrence) {
        SCOPED_TRACE(operation + " #" + std::to_string(occurrence));
        const Seen failed = run_road(road, {operation, occurrence, ending.error});
        if (ending.may_go_without && failed.status == clean.status &&
            failed.output == clean.output && failed.error == clean.error &&
            failed.report == clean.report) {
          continue;
        }
        EXPECT_EQ(clean.output.rfind(failed.output, 0), 0u)
            << "printed what the clean run did not: " << failed.output;
        if (!failed.report_emptied) {
          EXPECT_EQ(failed.report, earlier_report);
        }
        if (ending.stop_name == declined) {
          EXPECT_EQ(failed.status, 1);
          EXPECT_TRUE(failed.error.ends_with("t.exe is not a file, cannot continue.\n"))
              << failed.error;
          continue;
        }
        EXPECT_EQ(failed.status, 101);
        if (ending.stop_name.empty()) {
          EXPECT_EQ(failed.error, "");
          continue;
        }
        const std::string head = "flogscan: stopped at " + std::string(ending.stop_name) + ": ";
        const std::string tail = ": " + ending.error.message + " (os error " +
                                 std::to_string(ending.error.code) + ", kind " +
                                 std::string(platform::error_kind_name(ending.error.kind)) + ")\n";
        EXPECT_EQ(failed.error.rfind(head, 0), 0u) << failed.error;
        EXPECT_TRUE(failed.error.ends_with(tail)) << failed.error;
      }
    }
  }
}

}  // namespace
}  // namespace flogscan
