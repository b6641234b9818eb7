// The process's entry on Windows.
#include "platform/platform.hpp"
#include "run/run.hpp"

// The wide-character entry point: the run, then status 0.
int wmain(int, wchar_t**) {
  flogscan::run();
  flogscan::platform::exit_process(0);
}
