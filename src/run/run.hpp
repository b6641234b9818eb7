// The run sequence: the program's logic from its start to its exit.
#pragma once

#include "platform/platform.hpp"

namespace flogscan {

// From the working folder and the command line to the written report, and the exit status
// the process ends with: 0 for a complete run, 1 for a target that is not a file or none
// picked, 101 for a stop, whose diagnostic is written by then. Everything the run acquired is
// let go before it returns; the system's entry point ends the process with the status.
int run();

}  // namespace flogscan
