// Paths, files and mapped views of the Windows platform files.
#pragma once

#include <cstdint>
#include <functional>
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

// The attribute bits of an entry and, for a reparse point, its tag.
struct EntryAttributes {
  DWORD attributes = 0;
  DWORD reparse_tag = 0;
};

// The attributes of the entry named `name`, following links or not: from the entry opened
// without access rights or, where it refuses that (access denied, a sharing violation), from
// its folder's listing, which a link followed cannot come from.
OrError<EntryAttributes> entry_attributes(const std::wstring& name, bool follow_links);

// What an entry is by the attributes `query` gives for it, links followed: where the system
// cannot follow them (ERROR_CANT_ACCESS_FILE) the entry as it stands. A name-surrogate
// reparse point (a symbolic link, a junction) is a link; a folder by its attribute; anything
// else a file.
OrError<EntryKind> entry_kind_from(
    const std::function<OrError<EntryAttributes>(bool follow_links)>& query);

// A mapped view whose in-page faults end the run with the guard's diagnostic.
struct GuardedView {
  const unsigned char* begin = nullptr;
  std::uint64_t size = 0;
};

// The views whose faults the handler turns into diagnostics.
std::vector<GuardedView>& guarded_views();

}  // namespace flogscan::platform
