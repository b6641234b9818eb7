// The errors of the Linux platform files: errno values as OsError records.
#include "platform/linux.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace flogscan::platform {

namespace {

// The kind of an errno value.
ErrorKind error_kind(int code) {
  switch (code) {
    case ENOENT:
      return ErrorKind::not_found;
    case EACCES:
    case EPERM:
      return ErrorKind::permission_denied;
    case EEXIST:
      return ErrorKind::already_exists;
    case EISDIR:
      return ErrorKind::is_a_directory;
    case ENOTDIR:
      return ErrorKind::not_a_directory;
    case ENOSPC:
      return ErrorKind::storage_full;
    case EDQUOT:
      return ErrorKind::quota_exceeded;
    case EROFS:
      return ErrorKind::read_only_filesystem;
    case EPIPE:
      return ErrorKind::broken_pipe;
    case EINTR:
      return ErrorKind::interrupted;
    case EINVAL:
      return ErrorKind::invalid_input;
    case ENOMEM:
      return ErrorKind::out_of_memory;
    case EBADF:
      return ErrorKind::bad_file_descriptor;
    case EBUSY:
      return ErrorKind::resource_busy;
    case ENAMETOOLONG:
      return ErrorKind::invalid_filename;
    case ELOOP:
      return ErrorKind::filesystem_loop;
    case EIO:
      return ErrorKind::input_output_error;
    case ETXTBSY:
      return ErrorKind::executable_file_busy;
    case EFBIG:
      return ErrorKind::file_too_large;
    case EAGAIN:
      return ErrorKind::would_block;
    default:
      return ErrorKind::uncategorized;
  }
}

}  // namespace

OsError os_error(int code) {
  // strerror_r, as a worker's thread may meet an error too; the GNU one gives its own text
  // where it has one, or writes into the buffer.
  char buffer[256];
  return OsError{code, error_kind(code), strerror_r(code, buffer, sizeof buffer)};
}

OsError os_error(int code, std::string message) {
  return OsError{code, error_kind(code), std::move(message)};
}

}  // namespace flogscan::platform
