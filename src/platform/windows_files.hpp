// Paths, files and mapped views of the Windows platform files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "platform/windows_owners.hpp"

namespace flogscan::platform {

// The UTF-16 name handed to the system for `path`: relative paths, paths rooted without a
// drive and every path of 247 units or more become absolute and verbatim, so that neither
// MAX_PATH nor the working directory's drive changes which entry is meant; verbatim paths
// and shorter drive or UNC paths go as they are.
OrError<std::wstring> system_path(const Path& path);

// Opens an entry by its system name, shared with every other user for reading, writing and
// deletion, as every open of this program is; INVALID_HANDLE_VALUE when the system refuses.
HANDLE open_shared(const std::wstring& name, DWORD access, DWORD disposition, DWORD flags);

// A mapped view whose in-page faults end the run with the guard's diagnostic.
struct GuardedView {
  const unsigned char* begin = nullptr;
  std::uint64_t size = 0;
};

// The views whose faults the handler turns into diagnostics.
std::vector<GuardedView>& guarded_views();

}  // namespace flogscan::platform
