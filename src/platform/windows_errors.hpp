// The errors of the Windows platform files: system error codes as OsError records.
#pragma once

#include "platform/platform.hpp"
#include "platform/windows_owners.hpp"

namespace flogscan::platform {

// The error `code` with its kind and the system's own message, line breaks trimmed.
OsError os_error(DWORD code);

// GetLastError as an OsError: taken right after the call that failed, before another call can
// replace it.
OsError last_error();

}  // namespace flogscan::platform
