// Console output for the whole program: every message is written whole, at once, so that
// standard output behaves line-buffered and standard error unbuffered.
#pragma once

#include <string_view>

#include "base/failure.hpp"

namespace flogscan {

// Writes one message to standard output; a failed write is the standard-output failure.
Outcome<> print_out(std::string_view text);

// Writes one message to standard error; a failed write is a failure that nothing is left to
// tell on, which the stop's status alone reports.
Outcome<> print_err(std::string_view text);

}  // namespace flogscan
