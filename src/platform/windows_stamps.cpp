// What tells on Windows whether an open file changed: its stamp (size, last-write and change
// times), the wall clock those times come from, and the file's number in its volume's change
// journal; and whether the target's sharing keeps writers out.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/windows_stamps.hpp"

#include "platform/platform.hpp"
#include "platform/windows_errors.hpp"
#include "platform/windows_owners.hpp"

namespace flogscan::platform {

namespace {

constexpr std::int64_t steps_per_second = 10'000'000;  // of 100 ns

// A count of 100 ns steps since 1601 as seconds and nanoseconds, the seconds rounded down.
FileTime time_of_steps(std::int64_t steps) {
  std::int64_t seconds = steps / steps_per_second;
  std::int64_t rest = steps % steps_per_second;
  if (rest < 0) {
    rest += steps_per_second;
    --seconds;
  }
  return {seconds, rest * 100};
}

// The file's number in its volume's change journal; nothing where the volume keeps no journal
// or the system has no such call.
std::optional<std::int64_t> journal_number(HANDLE file) {
  // A record and the file's name, at most 255 units.
  alignas(8) unsigned char record[1024];
  DWORD returned = 0;
  if (!DeviceIoControl(file, FSCTL_READ_FILE_USN_DATA, nullptr, 0, record, sizeof record, &returned,
                       nullptr)) {
    return std::nullopt;
  }
  return journal_number_of_record(record, returned);
}

}  // namespace

std::optional<std::int64_t> journal_number_of_record(const unsigned char* record,
                                                     std::size_t size) {
  // The common head: the record's length, its major and minor version.
  if (size < 8) return std::nullopt;
  std::uint16_t major = 0;
  std::memcpy(&major, record + 4, sizeof major);
  // The number follows the file's and its folder's references: 8 bytes each, or 16 in v3.
  const std::size_t at = major == 2 ? 24 : major == 3 ? 40 : 0;
  if (at == 0 || size < at + 8) return std::nullopt;
  std::int64_t number = 0;
  std::memcpy(&number, record + at, sizeof number);
  if (number < 0) return std::nullopt;
  return number;
}

OrError<FileStamp> file_stamp(const File& file) {
  const auto handle = handle_of(file.get());
  // The two small records, not GetFileInformationByHandle, which asks for the volume too.
  FILE_STANDARD_INFO standard{};
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) ||
      !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    return pass_on(last_error());
  }
  FileStamp stamp;
  stamp.size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
  stamp.written = time_of_steps(basic.LastWriteTime.QuadPart);
  stamp.changed = time_of_steps(basic.ChangeTime.QuadPart);
  return stamp;
}

FileTime read_file_clock() {
  FILETIME now{};
  GetSystemTimePreciseAsFileTime(&now);
  return time_of_steps(static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime));
}

// The system time moves once a clock interrupt, 15.625 ms apart unless a program asked for
// shorter ones; the file systems' times come from it.
std::int64_t file_clock_tick() {
  constexpr std::int64_t most = 156'250;  // steps of 100 ns
  DWORD adjustment = 0;
  DWORD increment = 0;
  BOOL disabled = FALSE;
  if (!GetSystemTimeAdjustment(&adjustment, &increment, &disabled) || increment == 0) {
    return most * 100;
  }
  return std::min<std::int64_t>(increment, most) * 100;
}

void pause_for(std::int64_t nanoseconds) {
  const std::int64_t milliseconds = std::min<std::int64_t>(
      (std::max<std::int64_t>(nanoseconds, 0) + 999'999) / 1'000'000, INFINITE - 1);
  Sleep(static_cast<DWORD>(milliseconds));
}

// The watch is a number, not a handle: nothing to let go.
void release_write_watch(std::int64_t) {}

namespace {

// Whether this is Wine rather than Windows: its ntdll says so by an export of its own. Wine
// checks sharing among Windows programs only, and a Linux program writes past it.
bool under_wine() {
  static const bool wine = [] {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  }();
  return wine;
}

// Whether the file lies on another machine: only a remote file has a protocol to tell of. The
// server's own programs, and other clients of a server that does not check sharing, write it
// without asking this system.
bool remote(HANDLE file) {
  FILE_REMOTE_PROTOCOL_INFO protocol{};
  return GetFileInformationByHandleEx(file, FileRemoteProtocolInfo, &protocol, sizeof protocol) !=
         0;
}

}  // namespace

// The target's open shares it for reading and deletion only, which keeps writers out of a
// local volume of Windows.
WriterExclusion keep_writers_out(const File& file) {
  if (under_wine() || remote(handle_of(file.get()))) return WriterExclusion::partly_kept_out;
  return WriterExclusion::kept_out;
}

OrError<bool> writers_kept_out(const File&) {
  return true;
}

// The watch is the file's journal number now: the journal gives the file a new, larger one
// with every change it records of it.
WriteWatch watch_writes(const File& file) {
  const std::optional<std::int64_t> number = journal_number(handle_of(file.get()));
  return number ? WriteWatch(*number) : WriteWatch();
}

// A journal that could be read at the start and cannot now cannot tell. A new number is where
// the watch starts afresh.
OrError<bool> written_since(WriteWatch& watch, const File& file) {
  if (!watch.valid()) return false;
  const std::optional<std::int64_t> number = journal_number(handle_of(file.get()));
  if (!number) return pass_on(last_error());
  if (*number == watch.get()) return false;
  watch.reset(*number);
  return true;
}

}  // namespace flogscan::platform
