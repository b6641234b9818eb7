#include "run/fileprompt.hpp"

#include "console/console.hpp"
#include "console/locations.hpp"
#include "console/stop.hpp"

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

platform::Path select_target(std::vector<std::string> arguments, platform::Path start_folder) {
  platform::DialogOutcome outcome = platform::show_open_dialog(target_request(start_folder));
  if (outcome.kind == platform::DialogOutcomeKind::chosen) return std::move(outcome.path);
  // A cancel and every failure end alike.
  if (auto error = platform::show_error_alert(alert_caption, alert_body)) {
    stop(alert_location, "cannot show the error alert", error);
  }
  const std::string program = arguments.empty() ? std::string() : arguments.front();
  std::string hint;
  if (!outcome.missing_helper.empty()) {
    hint = "A file dialog needs " + outcome.missing_helper +
           ", which was not found; give the file as the argument instead.\n";
  }
  // Both are target selection's, and let go before the process ends: nothing is left held
  // when the run ends here.
  arguments.clear();
  start_folder.units.clear();
  print_err("No file was given.\nUsage: " + program + " <file>\n" + hint);
  platform::exit_process(1);
}

}  // namespace flogscan
