// The file-open dialog and the error alert on Linux: an external helper program
// (zenity) run without a shell, and a line on standard error where there is no display.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux.hpp"

extern char** environ;

namespace flogscan::platform {

namespace {

bool graphical_session() {
  // The environment is read on the main thread, while no other thread is.
  const char* x11 = std::getenv("DISPLAY");              // NOLINT(concurrency-mt-unsafe)
  const char* wayland = std::getenv("WAYLAND_DISPLAY");  // NOLINT(concurrency-mt-unsafe)
  return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

struct HelperRun {
  bool started = false;
  int exit_status = -1;  // -1 when it did not exit normally
  std::string output;
  std::string errors;  // the start of its standard error, up to helper_errors_kept bytes
};

// How much of the helper's standard error is kept: GTK's word that it found no display comes
// first, before any window; the rest is read and dropped, so that the helper never blocks.
constexpr std::size_t helper_errors_kept = std::size_t{64} * 1024;

// Reads the helper's standard output and standard error, side by side so that neither pipe
// fills while the other is read, until both are closed or a read fails. Keeps all of the
// output and the start of the errors.
void collect_helper_streams(int output_end, int errors_end, HelperRun& run) {
  pollfd ends[2] = {{output_end, POLLIN, 0}, {errors_end, POLLIN, 0}};
  int open_ends = 2;
  char chunk[4096];
  while (open_ends > 0) {
    if (poll(ends, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (pollfd& end : ends) {
      if (end.fd < 0 || end.revents == 0) continue;
      const ssize_t got = read(end.fd, chunk, sizeof chunk);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return;
      if (got == 0) {
        end.fd = -1;  // poll passes over it from now on
        --open_ends;
        continue;
      }
      const auto size = static_cast<std::size_t>(got);
      if (end.fd == output_end) {
        run.output.append(chunk, size);
      } else if (run.errors.size() < helper_errors_kept) {
        run.errors.append(chunk, std::min(size, helper_errors_kept - run.errors.size()));
      }
    }
  }
}

// Runs the dialog helper with `arguments` (never through a shell) and collects its standard
// output and the start of its standard error, which is read but never passed on: what GTK
// and its settings store complain of is no part of this program's diagnostics. It starts
// with the signal actions a program expects, not with the ones this process ignores.
HelperRun run_helper(const std::vector<std::string>& arguments) {
  HelperRun run;
  int output_ends[2];
  if (retry_interrupted(pipe2, output_ends, O_CLOEXEC) != 0) return run;
  int error_ends[2];
  if (retry_interrupted(pipe2, error_ends, O_CLOEXEC) != 0) {
    close(output_ends[0]);
    close(output_ends[1]);
    return run;
  }
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output_ends[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, error_ends[1], STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t child = 0;
  // posix_spawnp gives its error as its result, not in errno.
  int spawned = 0;
  do {
    spawned = posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environ);
  } while (spawned == EINTR);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(output_ends[1]);
  close(error_ends[1]);
  if (spawned != 0) {
    close(output_ends[0]);
    close(error_ends[0]);
    return run;
  }
  run.started = true;
  collect_helper_streams(output_ends[0], error_ends[0], run);
  close(output_ends[0]);
  close(error_ends[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return run;
  }
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  return run;
}

constexpr int helper_not_found = 127;

// Whether the helper said that it could not open the display (a session whose display has
// gone): GTK then writes "cannot open display: NAME" and ends with status 1, the status of
// a window closed with Escape, although it showed no window at all.
bool display_failed(const HelperRun& run) {
  return run.errors.find("cannot open display") != std::string::npos;
}

}  // namespace

DialogOutcome show_open_dialog(const FileDialogRequest& request) {
  if (!graphical_session()) return {DialogOutcomeKind::failed, {}};
  std::vector<std::string> arguments{"zenity", "--file-selection", "--title=Open File"};
  if (request.starting_folder) {
    std::string folder = request.starting_folder->units;
    if (folder.empty() || folder.back() != '/') folder += '/';
    arguments.push_back("--filename=" + folder);
  }
  for (const FileFilter& filter : request.filters) {
    arguments.push_back("--file-filter=" + filter.name + " | " + filter_pattern(filter));
  }
  // Linux programs rarely end in .exe, so every file can be shown too; zenity selects the
  // first filter, the request's own.
  arguments.emplace_back("--file-filter=All files | *");
  HelperRun run = run_helper(arguments);
  if (!run.started || run.exit_status == helper_not_found) {
    return {DialogOutcomeKind::failed, {}, "zenity"};
  }
  if (display_failed(run)) return {DialogOutcomeKind::failed, {}};
  if (run.exit_status == 1) return {DialogOutcomeKind::no_file, {}};
  if (run.exit_status != 0) return {DialogOutcomeKind::failed, {}};
  if (!run.output.empty() && run.output.back() == '\n') run.output.pop_back();
  if (run.output.empty()) return {DialogOutcomeKind::failed, {}};
  return {DialogOutcomeKind::chosen, Path{std::move(run.output)}};
}

OrError<> show_error_alert(std::string_view caption, std::string_view body) {
  if (graphical_session()) {
    HelperRun run = run_helper({"zenity", "--error", "--no-markup",
                                "--title=" + std::string(caption), "--text=" + std::string(body)});
    // 0 is OK and 1 the window closed some other way (Escape, its close button): either way
    // it was seen. A helper that did not start, died by a signal, ended with any other
    // status or could not open the display showed nothing.
    if (run.started && (run.exit_status == 0 || run.exit_status == 1) && !display_failed(run)) {
      return {};
    }
  }
  // Without a window to show it in, the alert becomes a line of its own.
  return write_stream(Stream::error, std::string(caption) + ": " + std::string(body) + "\n");
}

}  // namespace flogscan::platform
