// The standard streams on Windows: a console window gets UTF-16, anything else the bytes.
#include "platform/windows_console.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "platform/windows_errors.hpp"
#include "platform/windows_text.hpp"

namespace flogscan::platform {

namespace {

// Writes UTF-16 units to a console window, continuing partial writes.
OrError<> write_console(HANDLE console, std::string_view text) {
  const std::wstring units = units_from_wtf8(text);
  constexpr std::size_t chunk = 8192;
  std::size_t done = 0;
  while (done < units.size()) {
    std::size_t count = std::min(chunk, units.size() - done);
    // A surrogate pair is never split between two writes.
    if (count < units.size() - done && count > 1 && units[done + count - 1] >= 0xD800 &&
        units[done + count - 1] <= 0xDBFF) {
      --count;
    }
    DWORD written = 0;
    if (!WriteConsoleW(console, units.data() + done, static_cast<DWORD>(count), &written,
                       nullptr)) {
      return pass_on(last_error());
    }
    if (written == 0) return pass_on(write_zero_error());
    done += written;
  }
  return {};
}

// Writes the bytes to a file, pipe or device, continuing partial writes.
OrError<> write_bytes(HANDLE handle, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const auto count = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 0x40000000));
    DWORD written = 0;
    if (!WriteFile(handle, text.data() + done, count, &written, nullptr)) {
      return pass_on(last_error());
    }
    if (written == 0) return pass_on(write_zero_error());
    done += written;
  }
  return {};
}

// Where a standard stream goes: its handle and whether that is a console window, or why it
// has none.
struct StreamTarget {
  HANDLE handle = nullptr;
  bool console = false;
  std::optional<OsError> error;
};

// The target of the standard handle `which`, as the system gives it now.
StreamTarget learn_target(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  if (handle == INVALID_HANDLE_VALUE) return {nullptr, false, last_error()};
  if (handle == nullptr) return {nullptr, false, os_error(ERROR_INVALID_HANDLE)};
  DWORD mode = 0;
  return {handle, GetConsoleMode(handle, &mode) != FALSE, std::nullopt};
}

// The target of `stream`, learned at its first use and kept for the life of the process: asked
// on every line, the console test alone is a system call per line, a failing one on a file or
// pipe. Thread-safe, as the fault handler may be the first to write to standard error.
const StreamTarget& stream_target(Stream stream) {
  if (stream == Stream::output) {
    static const StreamTarget output = learn_target(STD_OUTPUT_HANDLE);
    return output;
  }
  static const StreamTarget error = learn_target(STD_ERROR_HANDLE);
  return error;
}

}  // namespace

bool writes_to_console(Stream stream) {
  return stream_target(stream).console;
}

// A console window gets UTF-16 through WriteConsoleW; files, pipes and devices get the bytes.
OrError<> write_stream(Stream stream, std::string_view text) {
  if (text.empty()) return {};
  const StreamTarget& target = stream_target(stream);
  if (target.error) return pass_on(*target.error);
  if (target.console) return write_console(target.handle, text);
  return write_bytes(target.handle, text);
}

}  // namespace flogscan::platform
