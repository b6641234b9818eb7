#include "run/fileprompt.hpp"

#include "base/stop_names.hpp"
#include "console/console.hpp"

namespace flogscan {

namespace {
constexpr std::string_view alert_caption = "Error";
constexpr std::string_view alert_body =
    "No file was given. Cannot extract FastFlags from thin air.";
}  // namespace

platform::FileDialogRequest target_request(const platform::Path& start_folder) {
  platform::FileDialogRequest request;
  request.starting_folder = start_folder;
  request.filters.push_back(platform::FileFilter{"Executables", {"exe"}});
  return request;
}

// The arguments and the folder are taken over, and go with this call's end.
Outcome<std::optional<platform::Path>> select_target(
    std::vector<platform::Path> arguments,  // NOLINT(performance-unnecessary-value-param)
    platform::Path start_folder) {          // NOLINT(performance-unnecessary-value-param)
  platform::DialogOutcome outcome = platform::show_open_dialog(target_request(start_folder));
  if (outcome.kind == platform::DialogOutcomeKind::chosen) {
    return std::optional<platform::Path>(std::move(outcome.path));
  }
  // A cancel and every failure end alike.
  platform::OrError<> alert = platform::show_error_alert(alert_caption, alert_body);
  if (!alert) return stop_at(alert_stop, "cannot show the error alert", alert.error());
  // The entries of the command line are valid Unicode, and so text as they are.
  const std::string program = arguments.empty() ? std::string() : arguments.front().units;
  std::string hint;
  if (!outcome.missing_helper.empty()) {
    hint = "A file dialog needs " + outcome.missing_helper +
           ", which was not found; give the file as the argument instead.\n";
  }
  Outcome<> usage = print_err("No file was given.\nUsage: " + program + " <file>\n" + hint);
  if (!usage) return pass_on(std::move(usage).error());
  return std::optional<platform::Path>();
}

}  // namespace flogscan
