// The parts of the POSIX platform files that more than one of them uses.
#pragma once

#include "platform/platform.hpp"

namespace flogscan::platform {

// The process's arguments as `main` received them, for `command_line`.
extern int saved_argc;
extern char** saved_argv;

// The errno value `code` with its kind and the system's message.
OsError os_error(int code);

}  // namespace flogscan::platform
