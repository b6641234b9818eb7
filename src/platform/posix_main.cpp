// The process's entry on POSIX systems.
#include <signal.h>

#include "platform/posix.hpp"
#include "run/run.hpp"

// The process's entry: keeps the arguments for `command_line` and runs the program.
int main(int argc, char** argv) {
  flogscan::platform::saved_argc = argc;
  flogscan::platform::saved_argv = argv;
  // A closed pipe and a write past the file-size limit must surface as failed writes (EPIPE,
  // EFBIG), which stop the run with their diagnostic, rather than end it by a signal.
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
  flogscan::run();
  flogscan::platform::exit_process(0);
}
