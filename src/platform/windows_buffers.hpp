// The text that a Windows call writes into a buffer of its caller's, the buffer grown for as
// long as the call asks for more room.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

#include "platform/platform.hpp"
#include "platform/windows_errors.hpp"
#include "platform/windows_owners.hpp"

namespace flogscan::platform {

// The text `call(buffer, size)` writes, a buffer of `first_size` units first: the call gives
// the length of its text when it fits (below `size`), `size` or more when it does not (the room
// it needs, or `size` itself from a call that cuts the text short), and 0 with the system's
// error when it fails. Past the longest text the system has (32,767 units and a NUL), the
// text is refused as too long.
template <typename Call>
OrError<std::wstring> text_of_call(std::size_t first_size, Call&& call) {
  std::wstring buffer(first_size, L'\0');
  for (;;) {
    const DWORD length = call(buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return pass_on(last_error());
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    if (buffer.size() > 0x8000) return pass_on(os_error(ERROR_INSUFFICIENT_BUFFER));
    buffer.resize(std::max<std::size_t>(length, buffer.size() * 2));
  }
}

}  // namespace flogscan::platform
