// System error codes as OsError records: a kind and the system's own message.
#include "platform/windows_errors.hpp"

#include <string>

#include "platform/windows_text.hpp"

namespace flogscan::platform {

namespace {

// The short name of a system error code, in the words the POSIX layer uses for its errors.
const char* error_kind(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return "not found";
    case ERROR_ACCESS_DENIED:
      return "permission denied";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return "resource busy";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return "storage full";
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
      return "broken pipe";
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return "already exists";
    case ERROR_DIRECTORY:
      return "not a directory";
    case ERROR_WRITE_PROTECT:
      return "read-only filesystem";
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return "invalid filename";
    case ERROR_INVALID_PARAMETER:
      return "invalid input";
    case ERROR_INVALID_HANDLE:
      return "bad file descriptor";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return "out of memory";
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_CRC:
    case ERROR_IO_DEVICE:
    case ERROR_PARTIAL_COPY:
      return "input/output error";
    case ERROR_CANT_RESOLVE_FILENAME:
      return "filesystem loop";
    default:
      return "uncategorized";
  }
}

}  // namespace

// The error `code` with its kind and the system's own message, line breaks trimmed.
OsError os_error(DWORD code) {
  OsError error;
  error.code = code;
  error.kind = error_kind(code);
  LocalOwner buffer;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer.memory), 0, nullptr);
  if (length != 0 && buffer.memory != nullptr) {
    error.message = wtf8_from_units(static_cast<const wchar_t*>(buffer.memory), length);
  }
  while (!error.message.empty() && (error.message.back() == '\r' || error.message.back() == '\n' ||
                                    error.message.back() == ' ')) {
    error.message.pop_back();
  }
  if (error.message.empty()) error.message = "unknown error " + std::to_string(code);
  return error;
}

// The calling thread's last system error.
OsError last_error() {
  return os_error(GetLastError());
}

// The error of a write that the system took without accepting a byte.
OsError write_zero_error() {
  OsError error;
  error.code = 0;
  error.kind = "write zero";
  error.message = "the system accepted no bytes";
  return error;
}

}  // namespace flogscan::platform
