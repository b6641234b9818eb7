// The run sequence: from the working folder and the command line to the written report.
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "run/run.hpp"

#include "console/console.hpp"
#include "console/locations.hpp"
#include "console/stop.hpp"
#include "platform/platform.hpp"
#include "report/elapsed.hpp"
#include "report/report.hpp"
#include "run/extractor.hpp"
#include "run/fileprompt.hpp"
#include "text/paths.hpp"

namespace flogscan {

namespace {

// Shown before the exit of a run whose console window would close with it.
constexpr std::string_view close_prompt = "Press Enter to close this window...\n";

// The command line as texts, program name first; stops on an entry that is not valid Unicode.
std::vector<std::string> argument_list() {
  std::vector<std::string> arguments;
  for (platform::Path& entry : platform::command_line()) {
    std::optional<std::string> text = path_to_text(entry, platform::path_conventions);
    if (!text) {
      stop(argument_location, "the command-line entry " +
                                  quoted_path_form(entry, platform::path_conventions) +
                                  " is not valid Unicode");
    }
    arguments.push_back(std::move(*text));
  }
  return arguments;
}

// The run from the working folder to the written report.
void run_sequence() {
  const platform::PathConventions& conventions = platform::path_conventions;
  platform::OrError<platform::Path> working_folder = platform::working_directory();
  if (!working_folder.value) {
    stop(working_directory_location, "cannot determine the working directory",
         working_folder.error);
  }
  platform::OrError<platform::Path> canonical =
      platform::final_path_of_folder(*working_folder.value);
  if (!canonical.value) {
    stop(canonical_form_location,
         "cannot resolve the working directory " +
             quoted_path_form(*working_folder.value, conventions),
         canonical.error);
  }
  platform::Path start_folder = clean_path(std::move(*canonical.value), conventions);
  std::vector<std::string> arguments = argument_list();

  platform::Path target_path;
  if (arguments.size() == 2) {
    target_path = clean_path(platform::Path{arguments[1]}, conventions);
  } else {
    // Two or more arguments are as good as none: the road needs exactly one.
    print_out("Too few arguments, assuming no file was given!\n");
    print_out("Opening a file dialog prompt for you to select a executable...\n");
    target_path = select_target(std::move(arguments), std::move(start_folder));
    print_out("Got file: " + quoted_path_form(target_path, conventions) + "\n");
  }

  if (!is_regular_file(target_path)) {
    print_err(plain_path_form(target_path, conventions) + " is not a file, cannot continue.\n");
    platform::exit_process(1);
  }
  print_out("Reading executable: " + quoted_path_form(target_path, conventions) + "\n");

  const platform::ClockReading first = platform::read_clock();
  ExtractionResult result = extract_markers(std::move(target_path));
  const platform::ClockReading second = platform::read_clock();
  const ElapsedTime elapsed = elapsed_between(first, second);

  print_summary(elapsed, result);
  write_report(elapsed, result);
}

}  // namespace

bool is_regular_file(const platform::Path& path) {
  return platform::entry_kind(path).value == platform::EntryKind::file;
}

void run() {
  // Every allocation that fails ends the run as a stop, never as an abort: the read of the
  // target reports its own as the read failure, and any other comes here, once what the run
  // held has been released on the way.
  try {
    // A run that Explorer started (a double-click, a file dropped on the program, "Open
    // with") has a console window of its own, which would close with the process before its
    // last lines could be read: every way out from here on waits for Enter where that is so.
    platform::hold_console_at_exit(close_prompt);
    run_sequence();
  } catch (const std::bad_alloc&) {
    stop_out_of_memory(memory_location);
  } catch (const std::length_error&) {
    stop_out_of_memory(memory_location);
  }
}

}  // namespace flogscan
