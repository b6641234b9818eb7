// The run sequence: from the working folder and the command line to the written report. The
// one place where a failure becomes the end of the process: every step below hands its
// failure up as a value, and the run turns it into the stop, once what the steps held has
// been let go.
#include <algorithm>
#include <array>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "run/run.hpp"

#include "base/failure.hpp"
#include "base/stop_names.hpp"
#include "console/console.hpp"
#include "platform/platform.hpp"
#include "report/elapsed.hpp"
#include "report/report.hpp"
#include "run/extractor.hpp"
#include "run/fileprompt.hpp"
#include "run/report_file.hpp"
#include "target_file/target_file.hpp"
#include "text/paths.hpp"

namespace flogscan {

namespace {

// Shown before the exit of a run whose console window would close with it.
constexpr std::string_view close_prompt = "Press Enter to close this window...\n";

// The status of a run that declines to go on: a target that is not a file, or none picked.
constexpr int declined_status = 1;

// The command line, program name first, each entry seen to be valid Unicode, which makes it
// text as it is; the argument failure for an entry that is not.
Outcome<std::vector<platform::Path>> argument_list() {
  std::vector<platform::Path> arguments = platform::command_line();
  for (const platform::Path& entry : arguments) {
    if (!is_valid_unicode(entry, platform::path_conventions)) {
      return stop_at(argument_stop, "the command-line entry " +
                                        quoted_path_form(entry, platform::path_conventions) +
                                        " is not valid Unicode");
    }
  }
  return arguments;
}

// The run from the working folder to the written report, and the status it ends with (0, or
// 1 where it declines to go on); the failure that stops it.
Outcome<int> run_sequence() {
  const platform::PathConventions& conventions = platform::path_conventions;
  platform::OrError<platform::Path> working_folder = platform::working_directory();
  if (!working_folder) {
    return stop_at(working_directory_stop, "cannot determine the working directory",
                   working_folder.error());
  }
  platform::OrError<platform::Path> canonical = platform::final_path_of_folder(*working_folder);
  if (!canonical) {
    return stop_at(
        canonical_form_stop,
        "cannot resolve the working directory " + quoted_path_form(*working_folder, conventions),
        canonical.error());
  }
  Outcome<platform::Path> start_folder = clean_path(std::move(*canonical), conventions);
  if (!start_folder) return pass_on(std::move(start_folder).error());
  Outcome<std::vector<platform::Path>> arguments = argument_list();
  if (!arguments) return pass_on(std::move(arguments).error());

  // The target's path, and its quoted form made once for every line and diagnostic after.
  TargetPath target_path;
  if (arguments->size() == 2) {
    // Cleaned as `clean_path` cleans, of an entry known to be valid Unicode already.
    target_path.path = without_verbatim_prefixes(std::move((*arguments)[1]), conventions);
    target_path.quoted = quoted_path_form(target_path.path, conventions);
  } else {
    // Two or more arguments are as good as none: the argument road needs exactly one.
    for (const std::string_view notice :
         {"Too few arguments, assuming no file was given!\n",
          "Opening a file dialog prompt for you to select a executable...\n"}) {
      if (Outcome<> printed = print_out(notice); !printed) return pass_on(printed.error());
    }
    Outcome<std::optional<platform::Path>> chosen =
        select_target(std::move(*arguments), std::move(*start_folder));
    if (!chosen) return pass_on(std::move(chosen).error());
    if (!*chosen) return declined_status;
    target_path.path = std::move(**chosen);
    target_path.quoted = quoted_path_form(target_path.path, conventions);
    if (Outcome<> printed = print_out("Got file: " + target_path.quoted + "\n"); !printed) {
      return pass_on(printed.error());
    }
  }

  if (!is_regular_file(target_path.path)) {
    Outcome<> printed = print_err(plain_path_form(target_path.path, conventions) +
                                  " is not a file, cannot continue.\n");
    if (!printed) return pass_on(std::move(printed).error());
    return declined_status;
  }
  if (Outcome<> printed = print_out("Reading executable: " + target_path.quoted + "\n"); !printed) {
    return pass_on(printed.error());
  }

  const platform::ClockReading first = platform::read_clock();
  Outcome<Extraction> extracted = extract_markers(std::move(target_path));
  const platform::ClockReading second = platform::read_clock();
  if (!extracted) return pass_on(std::move(extracted).error());
  const ElapsedTime elapsed = elapsed_between(first, second);

  if (Outcome<> printed = print_out(summary_text(elapsed, extracted->entries)); !printed) {
    return pass_on(printed.error());
  }
  if (Outcome<> written = write_report(elapsed, extracted->entries, extracted->source); !written) {
    return pass_on(written.error());
  }
  return 0;
}

// The stop: the failure's diagnostic on standard error, where there is one to write, and the
// stop's status, whether or not the diagnostic got out.
int stop(const Failure& failure) {
  if (!failure.stop_name.empty()) {
    (void)platform::write_stream(platform::Stream::error, diagnostic(failure));
  }
  return stop_status;
}

// The stop for memory that could not be had. Its diagnostic is put together without
// allocating, so it gets out when memory is exhausted.
int stop_out_of_memory(std::string_view stop_name) {
  std::array<char, 160> line;
  char* at = line.data();
  char* const end = line.data() + line.size();
  for (std::string_view piece : {std::string_view("flogscan: stopped at "), stop_name,
                                 std::string_view(": out of memory\n")}) {
    at = std::copy_n(piece.begin(), std::min(piece.size(), static_cast<std::size_t>(end - at)), at);
  }
  try {
    (void)platform::write_stream(
        platform::Stream::error,
        std::string_view(line.data(), static_cast<std::size_t>(at - line.data())));
  } catch (...) {
    // Even the console needed memory; the status still tells.
  }
  return stop_status;
}

}  // namespace

int run() {
  // Every allocation that fails ends the run as a stop, never as an abort: the read of the
  // target reports its own as the read failure, and any other comes here, once what the run
  // held has been released on the way.
  try {
    // A run that Explorer started (a double-click, a file dropped on the program, "Open
    // with") has a console window of its own, which would close with the process before its
    // last lines could be read: every way out from here on waits for Enter where that is so.
    platform::hold_console_at_exit(close_prompt);
    const Outcome<int> ended = run_sequence();
    if (!ended) return stop(ended.error());
    return *ended;
  } catch (const std::bad_alloc&) {
    return stop_out_of_memory(memory_stop);
  } catch (const std::length_error&) {
    return stop_out_of_memory(memory_stop);
  }
}

}  // namespace flogscan
