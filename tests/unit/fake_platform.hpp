// A platform layer for unit tests: records what the logic writes and asks, answers from
// settings the test makes, and turns the end of the process into an exception.
#pragma once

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
  std::vector<std::string> command_line{"flogscan"};
  std::optional<std::string> exit_prompt;  // what the logic asked every exit to show first
};

// The state of the current test; `reset` starts it afresh.
State& state();
void reset();

}  // namespace fake
