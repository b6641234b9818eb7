// What more than one of the Linux platform files uses.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace flogscan::platform {

// The process's arguments as `main` received them, for `command_line`.
extern int saved_argc;
extern char** saved_argv;

// The errno value `code` with its kind and the system's message.
OsError os_error(int code);

// The errno value `code` with its kind and a message that tells more than the system's would.
OsError os_error(int code, std::string message);

// The entry under /proc that opens the file an open descriptor stands for (a magic link, so
// that what it opens is that file, whatever its name is by then).
std::string descriptor_entry(int descriptor);

// The processors a cgroup's CPU limit allows, rounded up: `limit` is "QUOTA PERIOD" as cgroup
// v2's cpu.max holds it (or v1's two cfs numbers joined by a space); nothing when there is no
// cap ("max", -1) or the text is not such a limit.
std::optional<std::size_t> processors_of_quota(std::string_view limit);

}  // namespace flogscan::platform
