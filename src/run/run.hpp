// The run sequence: the program's logic from its start to its exit.
#pragma once

#include "platform/platform.hpp"

namespace flogscan {

// True only when the path names an existing regular file, links followed. Never fails: every
// error counts as false, and the file test tells no reason.
bool is_regular_file(const platform::Path& path);

// From the working folder and the command line to the written report; the system's entry
// point calls it and exits with status 0 when it returns. Every other end of a run (status 1,
// or a stop with 101) ends the process on the way.
void run();

}  // namespace flogscan
