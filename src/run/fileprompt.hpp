// Target selection: the file-open dialog for a run that was not given exactly one argument.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace flogscan {

// The dialog request: opening in `start_folder`, showing executables only.
platform::FileDialogRequest target_request(const platform::Path& start_folder);

// The path of the file the user picks. When none is picked it shows the error alert, writes
// the usage line (and, when the dialog's helper program is missing, a line that names it)
// and ends the process with status 1; it does not return without a path.
platform::Path select_target(std::vector<std::string> arguments, platform::Path start_folder);

}  // namespace flogscan
