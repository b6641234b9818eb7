// The one way a run stops on a failure: a diagnostic on standard error, then status 101.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace flogscan {

inline constexpr int stop_status = 101;

// The diagnostic line of a stop: the location, what failed and the system's error, if any.
std::string stop_diagnostic(std::string_view location, std::string_view failure,
                            const std::optional<platform::OsError>& error);

// Writes the diagnostic to standard error and ends the process with status 101.
[[noreturn]] void stop(std::string_view location, std::string_view failure,
                       const std::optional<platform::OsError>& error = std::nullopt);

// The stop for memory that could not be had. Its diagnostic is put together without
// allocating, so it gets out when memory is exhausted.
[[noreturn]] void stop_out_of_memory(std::string_view location);

}  // namespace flogscan
