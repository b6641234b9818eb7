// A platform layer for unit tests: records what the logic writes and asks, answers from
// settings the test makes, and turns the end of the process into an exception.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace fake {

// Thrown where the real layer would end the process.
struct ProcessExit {
  int status;
};

struct State {
  std::string output;  // what went to standard output
  std::string error;   // what went to standard error
  // "hold", "dialog", "alert", "stderr" in the order they happened
  std::vector<std::string> events;
  flogscan::platform::DialogOutcome dialog_outcome;
  std::vector<flogscan::platform::FileDialogRequest> dialog_requests;
  std::optional<flogscan::platform::OsError> alert_error;
  std::vector<std::pair<std::string, std::string>> alerts;  // caption, body
  bool report_opens = false;                                // whether output.txt can be created
  std::size_t most_per_write = 0;  // bytes a write accepts at most (0: all)
  std::string written;             // what went into output.txt
  int changed_from_stamp = 0;      // stamps of the target from this one on (counted from 1)
  int stamps_taken = 0;            // show a larger file; 0: it never changes
  std::vector<std::string> command_line{"flogscan"};
  std::optional<std::string> exit_prompt;  // what the logic asked every exit to show first
};

// The state of the current test; `reset` starts it afresh.
State& state();
void reset();

}  // namespace fake
