// What the Windows dialog file shares with its tests: the name of the folder the dialog opens in.
#pragma once

#include <string>

namespace flogscan::platform {

// The name the shell parses for a folder: a cleaned network path (`UNC\server\share\...`,
// what is left of the verbatim form) gets back its two leading backslashes, which the shell
// needs; every other folder goes as it is.
std::wstring shell_parsing_name(std::wstring folder);

}  // namespace flogscan::platform
