// The process's entry on POSIX systems.
#include <signal.h>

#include "platform/posix.hpp"
#include "run/run.hpp"

// The process's entry: keeps the arguments for `command_line` and runs the program.
int main(int argc, char** argv) {
  flogscan::platform::saved_argc = argc;
  flogscan::platform::saved_argv = argv;
  // A closed pipe must surface as a failed write, which stops the run with its diagnostic.
  signal(SIGPIPE, SIG_IGN);
  flogscan::run();
  flogscan::platform::exit_process(0);
}
