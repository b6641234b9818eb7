// A failure that ends a run, as it travels up to the run: the name of the stop it ends in (one
// of stop_names.hpp), what failed, and the system's error where there is one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/errors.hpp"
#include "base/result.hpp"

namespace flogscan {

// The exit status of every stop.
inline constexpr int stop_status = 101;

struct Failure {
  // The stop's name; empty where nothing is left to tell the failure on (standard error
  // itself failed), so that the stop writes no diagnostic and only its status tells.
  std::string_view stop_name;
  std::string text;
  std::optional<OsError> error;
};

// What a step of the run gives: its value, or the failure that stops the run.
template <typename T = void>
using Outcome = Result<T, Failure>;

// Makes a new failure, of the stop named `stop_name`, on its way into an outcome. (What a call
// gave as its failure is passed on as it is with `pass_on`.)
inline Failed<Failure> stop_at(std::string_view stop_name, std::string text,
                               std::optional<OsError> error = std::nullopt) {
  return {Failure{stop_name, std::move(text), std::move(error)}};
}

// The diagnostic line of a stop: its name, what failed and the system's error, if any.
inline std::string diagnostic(const Failure& failure) {
  std::string line = "flogscan: stopped at ";
  line += failure.stop_name;
  line += ": ";
  line += failure.text;
  if (failure.error) {
    line += ": ";
    line += failure.error->message;
    line += " (os error ";
    line += std::to_string(failure.error->code);
    line += ", kind ";
    line += error_kind_name(failure.error->kind);
    line += ")";
  }
  line += '\n';
  return line;
}

}  // namespace flogscan
