// The run sequence: the program's logic from its start to its exit.
#pragma once

namespace flogscan {

// From the working folder and the command line to the written report; the system's entry
// point calls it and exits with status 0 when it returns. Every other end of a run (status 1,
// or a stop with 101) ends the process on the way.
void run();

}  // namespace flogscan
