// The file-open dialog and the error alert of the Windows platform files.
#pragma once

#include <string>

namespace flogscan::platform {

// The name the shell parses for a folder: a cleaned network path (`UNC\server\share\...`,
// what is left of the verbatim form) gets back its two leading backslashes, which the shell
// needs; every other folder goes as it is.
std::wstring shell_parsing_name(std::wstring folder);

}  // namespace flogscan::platform
