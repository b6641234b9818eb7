// Console output for the whole program: every message is written whole, at once, so that
// standard output behaves line-buffered and standard error unbuffered.
#pragma once

#include <string_view>

namespace flogscan {

// Writes one message to standard output; a failed write stops the run.
void print_out(std::string_view text);

// Writes one message to standard error; a failed write ends the run with status 101.
void print_err(std::string_view text);

}  // namespace flogscan
