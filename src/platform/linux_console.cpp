// The standard streams on Linux: a pair of descriptors, given the bytes.
#include "platform/linux.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace flogscan::platform {

OrError<> write_stream(Stream stream, std::string_view text) {
  const int descriptor = stream == Stream::output ? STDOUT_FILENO : STDERR_FILENO;
  while (!text.empty()) {
    const ssize_t written = write(descriptor, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A stream left non-blocking by whoever set it up is only full for now: wait until
        // its reader makes room.
        pollfd ready{descriptor, POLLOUT, 0};
        if (poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
      }
      return pass_on(os_error(errno));
    }
    if (written == 0) return pass_on(write_zero_error());
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

}  // namespace flogscan::platform
