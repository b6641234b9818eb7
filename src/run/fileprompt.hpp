// Target selection: the file-open dialog for a run that was not given exactly one argument.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/failure.hpp"
#include "platform/platform.hpp"

namespace flogscan {

// The dialog request: opening in `start_folder`, showing executables only.
platform::FileDialogRequest target_request(const platform::Path& start_folder);

// The path of the file the user picks. When none is picked it shows the error alert and
// writes the usage line (and, when the dialog's helper program is missing, a line that names
// it), and gives no path: the run then ends with status 1. The failure when the alert cannot
// be shown or the lines cannot be written. The arguments and the folder are let go before it
// returns.
Outcome<std::optional<platform::Path>> select_target(std::vector<platform::Path> arguments,
                                                     platform::Path start_folder);

}  // namespace flogscan
