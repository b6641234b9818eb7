// A platform layer for the fuzz targets: the target file is a buffer the target hands over,
// standard output is captured, and the end of the process aborts so the engine sees a fault.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace fuzz {

// The content that `open_for_reading` and `read_whole_file` deliver from now on.
void set_file_content(std::span<const unsigned char> content);

// Everything written to standard output since the last `clear_output`.
const std::string& output();
void clear_output();

// Reports a broken property with what was expected and what came, then aborts.
[[noreturn]] void fail(std::string_view property, std::string_view detail);

// Fails unless the property holds.
inline void require(bool holds, std::string_view property, std::string_view detail = {}) {
  if (!holds) fail(property, detail);
}

}  // namespace fuzz
