// What more than one of the Linux platform files uses.
#pragma once

#include <signal.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace flogscan::platform {

// The process's arguments as `main` received them, for `command_line`.
extern int saved_argc;
extern char** saved_argv;

// Whether a system call's result says it failed: -1 from a call that returns a number, a null
// pointer or MAP_FAILED from one that returns a pointer, SIG_ERR from `signal`.
inline bool call_failed(long result) {
  return result == -1;
}
inline bool call_failed(const void* result) {
  return result == nullptr || result == MAP_FAILED;
}
inline bool call_failed(sighandler_t result) {
  return result == SIG_ERR;
}

// Makes the system call `call(arguments...)` again for as long as a signal interrupts it
// (EINTR): an interrupted call has not failed. Gives the last call's result, with errno as that
// call left it. Not for close, whose descriptor is gone whether or not it was interrupted.
template <typename Call, typename... Arguments>
auto retry_interrupted(Call call, Arguments... arguments) {
  for (;;) {
    const auto result = call(arguments...);
    if (!call_failed(result) || errno != EINTR) return result;
  }
}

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
