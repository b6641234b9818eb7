// The process's entry on Windows.
#include "platform/platform.hpp"
#include "run/run.hpp"

// The wide-character entry point: the run, then the exit with its status.
int wmain(int, wchar_t**) {
  flogscan::platform::exit_process(flogscan::run());
}
