// System error codes as OsError records: a kind and the system's own message.
#include "platform/windows_errors.hpp"

#include <string>

#include "platform/windows_text.hpp"

namespace flogscan::platform {

namespace {

// The kind of a system error code, the same kinds the Linux layer gives its errors.
ErrorKind error_kind(DWORD code) {
  // Codes that call for the same reaction share a kind. The exact code is not lost, since os_error
  // stores it beside the kind.
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ErrorKind::not_found;
    case ERROR_ACCESS_DENIED:
      return ErrorKind::permission_denied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return ErrorKind::resource_busy;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ErrorKind::storage_full;
    case ERROR_BROKEN_PIPE:
    // Despite its name, this is the error for a pipe that is being closed.
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
      return ErrorKind::broken_pipe;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return ErrorKind::already_exists;
    case ERROR_DIRECTORY:
      return ErrorKind::not_a_directory;
    case ERROR_WRITE_PROTECT:
      return ErrorKind::read_only_filesystem;
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return ErrorKind::invalid_filename;
    case ERROR_INVALID_PARAMETER:
      return ErrorKind::invalid_input;
    case ERROR_INVALID_HANDLE:
      return ErrorKind::bad_file_descriptor;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ErrorKind::out_of_memory;
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_CRC:
    case ERROR_IO_DEVICE:
    case ERROR_PARTIAL_COPY:
      return ErrorKind::input_output_error;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ErrorKind::filesystem_loop;
    // An unlisted code still gets its number and message from os_error.
    default:
      return ErrorKind::uncategorized;
  }
}

}  // namespace

OsError os_error(DWORD code) {
  OsError error;
  error.code = code;
  error.kind = error_kind(code);
  LocalOwner<wchar_t*> buffer;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the buffer
  // argument, hence the cast; the owner frees it on return. IGNORE_INSERTS leaves placeholders
  // such as %1 as they stand, because no arguments are passed for them.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(buffer.put()), 0, nullptr);
  if (length != 0 && buffer.valid()) {
    error.message = wtf8_from_units(buffer.get(), length);
  }
  // System messages usually end in a line break: "Access is denied.\r\n" loses its last two
  // characters and keeps the full stop.
  while (!error.message.empty() && (error.message.back() == '\r' || error.message.back() == '\n' ||
                                    error.message.back() == ' ')) {
    error.message.pop_back();
  }
  // This covers both a failed lookup and a message that was only blanks, so the message is never
  // empty: an unknown code 99999 gives "unknown error 99999".
  if (error.message.empty()) error.message = "unknown error " + std::to_string(code);
  return error;
}

// Call it directly after the failing call, since later system calls may overwrite the code. It is
// read here before os_error makes calls of its own.
OsError last_error() {
  return os_error(GetLastError());
}

}  // namespace flogscan::platform
