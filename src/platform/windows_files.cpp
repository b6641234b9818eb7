// Paths, entries and files on Windows: the working folder and its final path, the opens of the
// target and the report, their identities, the report's lock and its writes.
#include "platform/windows_files.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/windows_buffers.hpp"
#include "platform/windows_errors.hpp"
#include "platform/windows_text.hpp"

namespace flogscan::platform {

const PathConventions path_conventions{true, true};

namespace {

// A backslash or a slash, the two separators Win32 accepts.
bool is_separator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

// An ASCII letter, as drive letters are.
bool is_drive_letter(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// `\\?\` (verbatim) or `\\.\` (device): the system takes these as they stand.
bool has_system_prefix(const std::wstring& p) {
  return p.size() >= 4 && p[0] == L'\\' && p[1] == L'\\' && (p[2] == L'?' || p[2] == L'.') &&
         p[3] == L'\\';
}

inline constexpr std::size_t long_path_units = 247;

// The full path of `path` as GetFullPathNameW gives it.
OrError<std::wstring> full_path_name(const std::wstring& path) {
  return text_of_call(std::max<std::size_t>(path.size() + 64, MAX_PATH),
                      [&](wchar_t* buffer, DWORD size) {
                        return GetFullPathNameW(path.c_str(), size, buffer, nullptr);
                      });
}

}  // namespace

OrError<std::wstring> system_path(const Path& path) {
  if (path.units.find('\0') != std::string::npos) {
    return pass_on(os_error(ERROR_INVALID_NAME));
  }
  std::wstring units = units_from_wtf8(path.units);
  if (has_system_prefix(units)) return units;
  const bool drive = units.size() >= 2 && is_drive_letter(units[0]) && units[1] == L':';
  const bool unc = units.size() >= 2 && is_separator(units[0]) && is_separator(units[1]);
  if ((drive || unc) && units.size() < long_path_units) return units;
  OrError<std::wstring> full = full_path_name(units);
  // A name the system cannot resolve goes as it is, so the open reports the system's error.
  if (!full) return units;
  std::wstring& absolute = *full;
  if (has_system_prefix(absolute)) return full;
  if (absolute.size() >= 2 && is_separator(absolute[0]) && is_separator(absolute[1])) {
    return L"\\\\?\\UNC\\" + absolute.substr(2);
  }
  return L"\\\\?\\" + absolute;
}

OrError<Path> working_directory() {
  const OrError<std::wstring> folder = text_of_call(
      MAX_PATH, [](wchar_t* buffer, DWORD size) { return GetCurrentDirectoryW(size, buffer); });
  if (!folder) return pass_on(folder.error());
  return Path{wtf8_from_units(*folder)};
}

HANDLE open_shared(const std::wstring& name, DWORD access, DWORD disposition, DWORD flags) {
  return CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, disposition, flags, nullptr);
}

OrError<Path> final_path_of_folder(const Path& folder) {
  OrError<std::wstring> name = system_path(folder);
  if (!name) return pass_on(name.error());
  const FileHandleOwner handle(open_shared(*name, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
  if (!handle.valid()) return pass_on(last_error());
  const OrError<std::wstring> final_path = text_of_call(MAX_PATH, [&](wchar_t* buffer, DWORD size) {
    return GetFinalPathNameByHandleW(handle.get(), buffer, size, 0);
  });
  if (!final_path) return pass_on(final_path.error());
  return Path{wtf8_from_units(*final_path)};
}

void release_file(std::intptr_t native) {
  CloseHandle(handle_of(native));
}

OrError<File> open_for_reading(const Path& path) {
  OrError<std::wstring> name = system_path(path);
  if (!name) return pass_on(name.error());
  // Shared for reading and deletion, not for writing: the open fails with a sharing violation
  // while another handle may write to the file, and no program can open it for writing while
  // this one is open.
  HANDLE handle = CreateFileW(name->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return pass_on(last_error());
  return File(reinterpret_cast<std::intptr_t>(handle));
}

OrError<File> open_for_writing(const Path& path) {
  OrError<std::wstring> name = system_path(path);
  if (!name) return pass_on(name.error());
  // OPEN_ALWAYS and an emptying of its own rather than CREATE_ALWAYS, which would replace the
  // file's attributes and refuse a hidden or system file.
  HANDLE handle = open_shared(*name, GENERIC_WRITE, OPEN_ALWAYS, 0);
  if (handle == INVALID_HANDLE_VALUE) return pass_on(last_error());
  return File(reinterpret_cast<std::intptr_t>(handle));
}

OrError<> empty_file(File& file) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = 0;
  if (!SetFileInformationByHandle(handle_of(file.get()), FileEndOfFileInfo, &end, sizeof end)) {
    return pass_on(last_error());
  }
  return {};
}

// The 128-bit ID that ReFS needs, where the system gives it; else the 64-bit index of older
// systems and file systems, which NTFS's IDs equal.
OrError<FileIdentity> file_identity(const File& file) {
  HANDLE handle = handle_of(file.get());
  FILE_ID_INFO id{};
  if (GetFileInformationByHandleEx(handle, FileIdInfo, &id, sizeof id)) {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    std::memcpy(&low, id.FileId.Identifier, sizeof low);
    std::memcpy(&high, id.FileId.Identifier + sizeof low, sizeof high);
    return FileIdentity{id.VolumeSerialNumber, high, low};
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle, &information)) return pass_on(last_error());
  return FileIdentity{
      information.dwVolumeSerialNumber, 0,
      (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow};
}

// The lock covers one byte at the end of the range of offsets, where no report reaches.
LockState try_lock_exclusive(const File& file) {
  OVERLAPPED at{};
  at.Offset = 0xFFFFFFFE;
  at.OffsetHigh = 0x7FFFFFFF;
  if (LockFileEx(handle_of(file.get()), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1,
                 0, &at)) {
    return LockState::taken;
  }
  const DWORD code = GetLastError();
  return code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING ? LockState::held_elsewhere
                                                                  : LockState::not_possible;
}

OrError<std::uint64_t> write_some(File& file, std::span<const char> data) {
  const auto count = static_cast<DWORD>(std::min<std::size_t>(data.size(), 0x40000000));
  DWORD written = 0;
  if (!WriteFile(handle_of(file.get()), data.data(), count, &written, nullptr)) {
    return pass_on(last_error());
  }
  return std::uint64_t{written};
}

OrError<> close_file(File& file) {
  if (!file.valid()) return {};
  const auto handle = handle_of(file.release());
  if (!CloseHandle(handle)) return pass_on(last_error());
  return {};
}

}  // namespace flogscan::platform
