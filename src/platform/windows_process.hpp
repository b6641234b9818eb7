// What the Windows process file shares with its tests: the test of the shell's image that
// decides the hold at exit.
#pragma once

#include <string_view>

#include "platform/platform.hpp"

namespace flogscan::platform {

// True when `image`, a process's image as a full path or a file name, is the Windows shell's,
// explorer.exe, whatever the case of its letters.
bool is_shell_image(std::wstring_view image);

}  // namespace flogscan::platform
