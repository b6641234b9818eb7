// Paths, entries, files and their mapped views on Windows, their identities and the report's
// lock, with the guard that turns a lost page of a view into a diagnostic.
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
    return failed(os_error(ERROR_INVALID_NAME));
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

std::vector<GuardedView>& guarded_views() {
  static std::vector<GuardedView> views;
  return views;
}

namespace {

void* fault_handler_registration = nullptr;
std::string fault_diagnostic;
int fault_status = 1;
bool fault_guarded = false;

// Turns a lost page of a guarded view into the guard's diagnostic and status; every other
// exception goes on to the next handler. Windows reports such a page as an in-page error;
// Wine reports it as an access violation, which inside a live read-only view means the same.
LONG CALLBACK in_page_fault_handler(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD* record = exception->ExceptionRecord;
  const bool page_lost = record->ExceptionCode == EXCEPTION_IN_PAGE_ERROR ||
                         record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION;
  if (!fault_guarded || !page_lost || record->NumberParameters < 2) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  const auto address = static_cast<std::uintptr_t>(record->ExceptionInformation[1]);
  for (const GuardedView& view : guarded_views()) {
    const auto begin = reinterpret_cast<std::uintptr_t>(view.begin);
    if (address >= begin && address - begin < view.size) {
      // Several workers may meet lost pages at once: the first one reports, the others wait
      // for the process to end.
      static std::atomic_flag reported = ATOMIC_FLAG_INIT;
      if (reported.test_and_set()) Sleep(INFINITE);
      (void)write_stream(Stream::error, fault_diagnostic);
      exit_process(fault_status);
    }
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

// Registers a view with the fault handler, installing the handler on first use.
void guard_view(const unsigned char* begin, std::uint64_t size) {
  guarded_views().push_back({begin, size});
  if (fault_handler_registration == nullptr) {
    fault_handler_registration = AddVectoredExceptionHandler(1, in_page_fault_handler);
  }
}

// Withdraws the view that starts at `begin` from the fault handler. Called once no thread
// reads the view any more, so the handler is not walking the list meanwhile.
void unguard_view(const void* begin) {
  auto& views = guarded_views();
  std::erase_if(views, [begin](const GuardedView& view) { return view.begin == begin; });
}

// PrefetchVirtualMemory, where the system has it (Windows 8 and later).
using PrefetchFunction = BOOL(WINAPI*)(HANDLE, ULONG_PTR, PWIN32_MEMORY_RANGE_ENTRY, ULONG);
PrefetchFunction prefetch_function() {
  static const auto function = reinterpret_cast<PrefetchFunction>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "PrefetchVirtualMemory")));
  return function;
}

// Appends the rest of the file, from its current position to its end, to `buffer`.
OrError<> read_to_end(HANDLE file, std::vector<unsigned char>& buffer) {
  constexpr std::size_t chunk = 1 << 20;
  for (;;) {
    const std::size_t used = buffer.size();
    try {
      if (buffer.capacity() - used < chunk / 16) buffer.reserve(used + std::max(used / 2, chunk));
      buffer.resize(buffer.capacity());
    } catch (const std::bad_alloc&) {
      buffer.resize(used);
      return failed(os_error(ERROR_NOT_ENOUGH_MEMORY));
    }
    const std::size_t room = std::min<std::size_t>(buffer.size() - used, 0x40000000);
    DWORD got = 0;
    const BOOL ok = ReadFile(file, buffer.data() + used, static_cast<DWORD>(room), &got, nullptr);
    const DWORD code = ok ? ERROR_SUCCESS : GetLastError();
    buffer.resize(used + got);
    if (!ok && code != ERROR_HANDLE_EOF && code != ERROR_BROKEN_PIPE) return failed(os_error(code));
    if (got == 0) return {};
  }
}

}  // namespace

OrError<Path> working_directory() {
  const OrError<std::wstring> folder = text_of_call(
      MAX_PATH, [](wchar_t* buffer, DWORD size) { return GetCurrentDirectoryW(size, buffer); });
  if (!folder) return failed(folder.error());
  return Path{wtf8_from_units(*folder)};
}

HANDLE open_shared(const std::wstring& name, DWORD access, DWORD disposition, DWORD flags) {
  return CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, disposition, flags, nullptr);
}

OrError<Path> final_path_of_folder(const Path& folder) {
  OrError<std::wstring> name = system_path(folder);
  if (!name) return failed(name.error());
  const FileHandleOwner handle(open_shared(*name, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
  if (!handle.valid()) return failed(last_error());
  const OrError<std::wstring> final_path = text_of_call(MAX_PATH, [&](wchar_t* buffer, DWORD size) {
    return GetFinalPathNameByHandleW(handle.get(), buffer, size, 0);
  });
  if (!final_path) return failed(final_path.error());
  return Path{wtf8_from_units(*final_path)};
}

// The processors of the process's affinity, never more than the system reports: Wine narrows
// the system's count to the processors its Linux process may use, but not the mask.
std::size_t usable_processors() {
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  const std::size_t reported = std::max<std::size_t>(1, system.dwNumberOfProcessors);
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) &&
      process_mask != 0) {
    const auto allowed =
        static_cast<std::size_t>(std::popcount(static_cast<std::uint64_t>(process_mask)));
    return std::min(allowed, reported);
  }
  return reported;
}

void release_file(std::intptr_t native) {
  CloseHandle(handle_of(native));
}

OrError<File> open_for_reading(const Path& path) {
  OrError<std::wstring> name = system_path(path);
  if (!name) return failed(name.error());
  // Shared for reading and deletion, not for writing: the open fails with a sharing violation
  // while another handle may write to the file, and no program can open it for writing while
  // this one is open.
  HANDLE handle = CreateFileW(name->c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return failed(last_error());
  return File(reinterpret_cast<std::intptr_t>(handle));
}

OrError<File> open_for_writing(const Path& path) {
  OrError<std::wstring> name = system_path(path);
  if (!name) return failed(name.error());
  // OPEN_ALWAYS and an emptying of its own rather than CREATE_ALWAYS, which would replace the
  // file's attributes and refuse a hidden or system file.
  HANDLE handle = open_shared(*name, GENERIC_WRITE, OPEN_ALWAYS, 0);
  if (handle == INVALID_HANDLE_VALUE) return failed(last_error());
  return File(reinterpret_cast<std::intptr_t>(handle));
}

OrError<> empty_file(File& file) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = 0;
  if (!SetFileInformationByHandle(handle_of(file.get()), FileEndOfFileInfo, &end, sizeof end)) {
    return failed(last_error());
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
  if (!GetFileInformationByHandle(handle, &information)) return failed(last_error());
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

void guard_mapped_reads(std::string diagnostic, int status) {
  fault_diagnostic = std::move(diagnostic);
  fault_status = status;
  fault_guarded = true;
}

void release_mapping(MappedView view) {
  unguard_view(view.data);
  UnmapViewOfFile(view.data);
}

OrError<FileBytes> read_whole_file(File& file) {
  const auto handle = handle_of(file.get());
  LARGE_INTEGER reported{};
  const bool sized = GetFileSizeEx(handle, &reported) && reported.QuadPart > 0;
  std::vector<unsigned char> buffer;
  if (sized && static_cast<std::uint64_t>(reported.QuadPart) <= SIZE_MAX) {
    const auto size = static_cast<std::uint64_t>(reported.QuadPart);
    // The section is made exactly as large as the size measured: should the file have shrunk
    // since, the system refuses it and the file is read instead of mapped short.
    const HandleOwner section(CreateFileMappingW(handle, nullptr, PAGE_READONLY,
                                                 static_cast<DWORD>(size >> 32),
                                                 static_cast<DWORD>(size & 0xFFFFFFFF), nullptr));
    void* view = section.valid() ? MapViewOfFile(section.get(), FILE_MAP_READ, 0, 0, 0) : nullptr;
    if (view != nullptr) {
      const auto* data = static_cast<const unsigned char*>(view);
      // The pages are fetched by the workers that scan them; the view is guarded already, so
      // a page that cannot be brought in ends the run with the guard's diagnostic.
      guard_view(data, size);
      FileBytes bytes(MappedView{data, size});
      // A file that grew after it was measured is read on to its end, beside a copy of the
      // mapped part.
      LARGE_INTEGER position{};
      position.QuadPart = static_cast<LONGLONG>(size);
      if (!SetFilePointerEx(handle, position, nullptr, FILE_BEGIN)) {
        return failed(last_error());
      }
      unsigned char probe = 0;
      DWORD got = 0;
      if (!ReadFile(handle, &probe, 1, &got, nullptr) && GetLastError() != ERROR_HANDLE_EOF) {
        return failed(last_error());
      }
      if (got == 0) return bytes;
      try {
        buffer.reserve(static_cast<std::size_t>(size) + (1 << 20));
        buffer.assign(data, data + size);
        buffer.push_back(probe);
      } catch (const std::bad_alloc&) {
        return failed(os_error(ERROR_NOT_ENOUGH_MEMORY));
      }
      bytes.reset();
      if (OrError<> rest = read_to_end(handle, buffer); !rest) return failed(rest.error());
      return FileBytes(std::move(buffer));
    }
    // Files that cannot be mapped are read instead; the reported size still sizes the buffer,
    // with room to spare for the read that finds the end.
    try {
      buffer.reserve(static_cast<std::size_t>(size) + (1 << 20));
    } catch (const std::bad_alloc&) {
      return failed(os_error(ERROR_NOT_ENOUGH_MEMORY));
    }
  }
  if (OrError<> whole = read_to_end(handle, buffer); !whole) return failed(whole.error());
  return FileBytes(std::move(buffer));
}

void fetch_pages(std::span<const unsigned char> part) {
  // A file in the system's cache gains little; one that must come from its device is read
  // ahead in large requests instead of a page fault at a time.
  const PrefetchFunction prefetch = prefetch_function();
  if (prefetch == nullptr || part.empty()) return;
  WIN32_MEMORY_RANGE_ENTRY range{const_cast<unsigned char*>(part.data()), part.size()};
  (void)prefetch(GetCurrentProcess(), 1, &range, 0);
}

OrError<std::uint64_t> write_some(File& file, std::span<const char> data) {
  const auto count = static_cast<DWORD>(std::min<std::size_t>(data.size(), 0x40000000));
  DWORD written = 0;
  if (!WriteFile(handle_of(file.get()), data.data(), count, &written, nullptr)) {
    return failed(last_error());
  }
  return std::uint64_t{written};
}

OrError<> close_file(File& file) {
  if (!file.valid()) return {};
  const auto handle = handle_of(file.release());
  if (!CloseHandle(handle)) return failed(last_error());
  return {};
}

}  // namespace flogscan::platform
