// The errors of the system as the program carries them: a kind of failure, each system
// mapping its own codes to one, and the error itself (code, kind, message).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace flogscan {

// What kind of failure a system error is; each system maps its own codes to these.
enum class ErrorKind {
  not_found,
  permission_denied,
  already_exists,
  is_a_directory,
  not_a_directory,
  storage_full,
  quota_exceeded,
  read_only_filesystem,
  broken_pipe,
  interrupted,
  invalid_input,
  out_of_memory,
  bad_file_descriptor,
  resource_busy,
  invalid_filename,
  filesystem_loop,
  input_output_error,
  executable_file_busy,
  file_too_large,
  would_block,
  write_zero,
  uncategorized,
};

// The short name of a kind, as diagnostics show it: the one table of these names. A switch
// with no default, so that a kind without a name does not compile quietly.
constexpr std::string_view error_kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::not_found:
      return "not found";
    case ErrorKind::permission_denied:
      return "permission denied";
    case ErrorKind::already_exists:
      return "already exists";
    case ErrorKind::is_a_directory:
      return "is a directory";
    case ErrorKind::not_a_directory:
      return "not a directory";
    case ErrorKind::storage_full:
      return "storage full";
    case ErrorKind::quota_exceeded:
      return "quota exceeded";
    case ErrorKind::read_only_filesystem:
      return "read-only filesystem";
    case ErrorKind::broken_pipe:
      return "broken pipe";
    case ErrorKind::interrupted:
      return "interrupted";
    case ErrorKind::invalid_input:
      return "invalid input";
    case ErrorKind::out_of_memory:
      return "out of memory";
    case ErrorKind::bad_file_descriptor:
      return "bad file descriptor";
    case ErrorKind::resource_busy:
      return "resource busy";
    case ErrorKind::invalid_filename:
      return "invalid filename";
    case ErrorKind::filesystem_loop:
      return "filesystem loop";
    case ErrorKind::input_output_error:
      return "input/output error";
    case ErrorKind::executable_file_busy:
      return "executable file busy";
    case ErrorKind::file_too_large:
      return "file too large";
    case ErrorKind::would_block:
      return "would block";
    case ErrorKind::write_zero:
      return "write zero";
    case ErrorKind::uncategorized:
      return "uncategorized";
  }
  return "uncategorized";
}

// An error of the system: its code, its kind and its message.
struct OsError {
  std::int64_t code = 0;
  ErrorKind kind = ErrorKind::uncategorized;
  std::string message;
};

// The error of a write that the system took without accepting a byte.
inline OsError write_zero_error() {
  return OsError{0, ErrorKind::write_zero, "the system accepted no bytes"};
}

}  // namespace flogscan
