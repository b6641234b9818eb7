// What the Windows console file shares with the process file: where a standard stream goes.
#pragma once

#include "platform/platform.hpp"

namespace flogscan::platform {

// Whether `stream` goes to a console window, as its first use learned it (the first use is this
// call where none came before).
bool writes_to_console(Stream stream);

}  // namespace flogscan::platform
