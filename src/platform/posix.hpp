// The parts of the POSIX platform files that more than one of them uses.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/platform.hpp"

namespace flogscan::platform {

// The process's arguments as `main` received them, for `command_line`.
extern int saved_argc;
extern char** saved_argv;

// The errno value `code` with its kind and the system's message.
OsError os_error(int code);

// The processors a cgroup's CPU limit allows, rounded up: `limit` is "QUOTA PERIOD" as cgroup
// v2's cpu.max holds it (or v1's two cfs numbers joined by a space); nothing when there is no
// cap ("max", -1) or the text is not such a limit.
std::optional<std::size_t> processors_of_quota(std::string_view limit);

}  // namespace flogscan::platform
