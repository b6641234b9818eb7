// The platform operations on Windows, through the wide-character Win32 interface only.
//
// Paths travel as WTF-8 above this layer and become UTF-16 here, so a lone surrogate in a
// name reaches the system unchanged. Every handle, COM object and system allocation is held
// by a small move-only owner, so each early return releases what was acquired so far.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif

#include <windows.h>
// These need the declarations of <windows.h> before them.
#include <shellapi.h>
#include <shobjidl.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.hpp"

namespace flogscan::platform {

const PathConventions path_conventions{true, true};

namespace {

// ---------------------------------------------------------------------------------------
// Owners

// Closes a kernel handle; INVALID_HANDLE_VALUE and null mean none.
struct HandleOwner {
  HANDLE handle = INVALID_HANDLE_VALUE;
  HandleOwner() = default;
  explicit HandleOwner(HANDLE h) : handle(h) {}
  HandleOwner(HandleOwner&& other) noexcept : handle(std::exchange(other.handle, nullptr)) {}
  HandleOwner& operator=(HandleOwner&&) = delete;
  HandleOwner(const HandleOwner&) = delete;
  HandleOwner& operator=(const HandleOwner&) = delete;
  ~HandleOwner() {
    if (handle != INVALID_HANDLE_VALUE && handle != nullptr) CloseHandle(handle);
  }
  bool valid() const { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }
};

// Ends a directory search begun by FindFirstFileW.
struct FindOwner {
  HANDLE handle = INVALID_HANDLE_VALUE;
  explicit FindOwner(HANDLE h) : handle(h) {}
  FindOwner(const FindOwner&) = delete;
  FindOwner& operator=(const FindOwner&) = delete;
  ~FindOwner() {
    if (handle != INVALID_HANDLE_VALUE) FindClose(handle);
  }
};

// Frees memory the system handed out with LocalAlloc.
struct LocalOwner {
  void* memory = nullptr;
  LocalOwner() = default;
  LocalOwner(const LocalOwner&) = delete;
  LocalOwner& operator=(const LocalOwner&) = delete;
  ~LocalOwner() {
    if (memory != nullptr) LocalFree(static_cast<HLOCAL>(memory));
  }
};

// Releases one reference to a COM object.
template <typename Interface>
struct ComOwner {
  Interface* object = nullptr;
  ComOwner() = default;
  ComOwner(ComOwner&& other) noexcept : object(std::exchange(other.object, nullptr)) {}
  ComOwner& operator=(ComOwner&&) = delete;
  ComOwner(const ComOwner&) = delete;
  ComOwner& operator=(const ComOwner&) = delete;
  ~ComOwner() {
    if (object != nullptr) object->Release();
  }
  Interface* operator->() const { return object; }
};

// Frees a text that COM allocated with CoTaskMemAlloc.
struct CoTaskTextOwner {
  wchar_t* text = nullptr;
  CoTaskTextOwner() = default;
  CoTaskTextOwner(const CoTaskTextOwner&) = delete;
  CoTaskTextOwner& operator=(const CoTaskTextOwner&) = delete;
  ~CoTaskTextOwner() { CoTaskMemFree(text); }
};

// Balances a successful CoInitializeEx on this thread; declared before the COM objects it
// serves, so that they are released before COM is uninitialised.
struct ComApartment {
  bool initialised = false;
  ComApartment() = default;
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment() {
    if (initialised) CoUninitialize();
  }
};

// ---------------------------------------------------------------------------------------
// Text

// UTF-16 units (lone surrogates allowed) as WTF-8.
std::string wtf8_from_units(const wchar_t* units, std::size_t count) {
  std::string text;
  text.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    char32_t c = static_cast<char16_t>(units[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count) {
      const char32_t low = static_cast<char16_t>(units[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else if (c < 0x800) {
      text += static_cast<char>(0xC0 | (c >> 6));
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      text += static_cast<char>(0xE0 | (c >> 12));
      text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | (c >> 18));
      text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      text += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return text;
}

// The whole of `units` as WTF-8.
std::string wtf8_from_units(const std::wstring& units) {
  return wtf8_from_units(units.data(), units.size());
}

// WTF-8 (and so UTF-8) as UTF-16 units; a three-byte surrogate form gives its lone unit, and
// every byte that starts no well-formed sequence gives U+FFFD.
std::wstring units_from_wtf8(std::string_view text) {
  std::wstring units;
  units.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t c = 0;
    char32_t minimum = 0;
    if (lead < 0x80) {
      length = 1;
      c = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      c = lead & 0x1F;
      minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      c = lead & 0x0F;
      minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      c = lead & 0x07;
      minimum = 0x10000;
    }
    bool well_formed = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; well_formed && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) well_formed = false;
      c = (c << 6) | (next & 0x3F);
    }
    if (well_formed && (c < minimum || c > 0x10FFFF)) well_formed = false;
    if (!well_formed) {
      units += static_cast<wchar_t>(0xFFFD);
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      units += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      units += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      units += static_cast<wchar_t>(c);
    }
    i += length;
  }
  return units;
}

// ---------------------------------------------------------------------------------------
// Errors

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

// ---------------------------------------------------------------------------------------
// Paths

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

struct WidePathOrError {
  std::optional<std::wstring> path;
  OsError error;
};

// The full path of `path` as GetFullPathNameW gives it, the buffer grown as it asks.
WidePathOrError full_path_name(const std::wstring& path) {
  std::wstring buffer(std::max<std::size_t>(path.size() + 64, MAX_PATH), L'\0');
  for (;;) {
    const DWORD length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0) return {std::nullopt, last_error()};
    if (length < buffer.size()) {
      buffer.resize(length);
      return {std::move(buffer), {}};
    }
    buffer.resize(length);
  }
}

// The UTF-16 name handed to the system for `path`: relative paths, paths rooted without a
// drive and every path of 247 units or more become absolute and verbatim, so that neither
// MAX_PATH nor the working directory's drive changes which entry is meant; verbatim paths
// and shorter drive or UNC paths go as they are.
WidePathOrError system_path(const Path& path) {
  if (path.units.find('\0') != std::string::npos) {
    return {std::nullopt, os_error(ERROR_INVALID_NAME)};
  }
  std::wstring units = units_from_wtf8(path.units);
  if (has_system_prefix(units)) return {std::move(units), {}};
  const bool drive = units.size() >= 2 && is_drive_letter(units[0]) && units[1] == L':';
  const bool unc = units.size() >= 2 && is_separator(units[0]) && is_separator(units[1]);
  if ((drive || unc) && units.size() < long_path_units) return {std::move(units), {}};
  WidePathOrError full = full_path_name(units);
  // A name the system cannot resolve goes as it is, so the open reports the system's error.
  if (!full.path) return {std::move(units), {}};
  std::wstring& absolute = *full.path;
  if (has_system_prefix(absolute)) return full;
  if (absolute.size() >= 2 && is_separator(absolute[0]) && is_separator(absolute[1])) {
    return {L"\\\\?\\UNC\\" + absolute.substr(2), {}};
  }
  return {L"\\\\?\\" + absolute, {}};
}

// ---------------------------------------------------------------------------------------
// Mapped views and their faults

// A mapped view whose in-page faults end the run with a diagnostic.
struct GuardedView {
  const unsigned char* begin = nullptr;
  std::uint64_t size = 0;
  std::string diagnostic;
};

// The views whose faults the handler turns into diagnostics.
std::vector<GuardedView>& guarded_views() {
  static std::vector<GuardedView> views;
  return views;
}

void* fault_handler_registration = nullptr;

// Turns a lost page of a guarded view into the view's diagnostic and status 101; every other
// exception goes on to the next handler. Windows reports such a page as an in-page error;
// Wine reports it as an access violation, which inside a live read-only view means the same.
LONG CALLBACK in_page_fault_handler(EXCEPTION_POINTERS* exception) {
  const EXCEPTION_RECORD* record = exception->ExceptionRecord;
  const bool page_lost = record->ExceptionCode == EXCEPTION_IN_PAGE_ERROR ||
                         record->ExceptionCode == EXCEPTION_ACCESS_VIOLATION;
  if (!page_lost || record->NumberParameters < 2) return EXCEPTION_CONTINUE_SEARCH;
  const auto address = static_cast<std::uintptr_t>(record->ExceptionInformation[1]);
  for (const GuardedView& view : guarded_views()) {
    const auto begin = reinterpret_cast<std::uintptr_t>(view.begin);
    if (address >= begin && address - begin < view.size) {
      // Several workers may meet lost pages at once: the first one reports, the others wait
      // for the process to end.
      static std::atomic_flag reported = ATOMIC_FLAG_INIT;
      if (reported.test_and_set()) Sleep(INFINITE);
      (void)write_stream(Stream::error, view.diagnostic);
      exit_process(101);
    }
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

// Registers a view with the fault handler, installing the handler on first use.
void guard_view(const unsigned char* begin, std::uint64_t size, std::string diagnostic) {
  guarded_views().push_back({begin, size, std::move(diagnostic)});
  if (fault_handler_registration == nullptr) {
    fault_handler_registration = AddVectoredExceptionHandler(1, in_page_fault_handler);
  }
}

// Withdraws the view that starts at `begin` from the fault handler.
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
std::optional<OsError> read_to_end(HANDLE file, std::vector<unsigned char>& buffer) {
  constexpr std::size_t chunk = 1 << 20;
  for (;;) {
    const std::size_t used = buffer.size();
    try {
      if (buffer.capacity() - used < chunk / 16) buffer.reserve(used + std::max(used / 2, chunk));
      buffer.resize(buffer.capacity());
    } catch (const std::bad_alloc&) {
      buffer.resize(used);
      return os_error(ERROR_NOT_ENOUGH_MEMORY);
    }
    const std::size_t room = std::min<std::size_t>(buffer.size() - used, 0x40000000);
    DWORD got = 0;
    const BOOL ok = ReadFile(file, buffer.data() + used, static_cast<DWORD>(room), &got, nullptr);
    const DWORD code = ok ? ERROR_SUCCESS : GetLastError();
    buffer.resize(used + got);
    if (!ok && code != ERROR_HANDLE_EOF && code != ERROR_BROKEN_PIPE) return os_error(code);
    if (got == 0) return std::nullopt;
  }
}

// Writes UTF-16 units to a console window, continuing partial writes.
std::optional<OsError> write_console(HANDLE console, std::string_view text) {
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
      return last_error();
    }
    if (written == 0) return write_zero_error();
    done += written;
  }
  return std::nullopt;
}

// Writes the bytes to a file, pipe or device, continuing partial writes.
std::optional<OsError> write_bytes(HANDLE handle, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const auto count = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 0x40000000));
    DWORD written = 0;
    if (!WriteFile(handle, text.data() + done, count, &written, nullptr)) return last_error();
    if (written == 0) return write_zero_error();
    done += written;
  }
  return std::nullopt;
}

// The executable's own full path, or empty when the system does not give it.
std::wstring module_file_name() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    if (buffer.size() >= 0x8000) return {};
    buffer.resize(buffer.size() * 2);
  }
}

// A counter value in seconds and nanoseconds, both rounded down: the nanoseconds are
// (ticks mod frequency) * 10^9 / frequency, taken in three steps of 10^3 so that no product
// overflows for any frequency below 10^16.
ClockReading clock_reading(std::uint64_t ticks, std::uint64_t frequency) {
  ClockReading reading;
  reading.seconds = ticks / frequency;
  std::uint64_t remainder = ticks % frequency;
  std::uint64_t nanoseconds = 0;
  for (int step = 0; step < 3; ++step) {
    remainder *= 1000;
    nanoseconds = nanoseconds * 1000 + remainder / frequency;
    remainder %= frequency;
  }
  reading.nanoseconds = static_cast<std::uint32_t>(nanoseconds);
  return reading;
}

// Attribute bits and reparse tag of an open handle.
MetadataOrError handle_metadata(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle, &information)) return {std::nullopt, last_error()};
  EntryMetadata metadata;
  metadata.attributes = information.dwFileAttributes;
  if ((metadata.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
      return {std::nullopt, last_error()};
    }
    metadata.reparse_tag = tag.ReparseTag;
  }
  return {metadata, {}};
}

// A reparse point whose tag is a name surrogate: a symbolic link or a junction.
bool is_symbolic_link(const EntryMetadata& metadata) {
  return (metadata.attributes & attribute_reparse_point) != 0 &&
         (metadata.reparse_tag & reparse_tag_name_surrogate) != 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Operations of the header

PathOrError working_directory() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length == 0) return {std::nullopt, last_error()};
    if (length < buffer.size()) {
      buffer.resize(length);
      return {Path{wtf8_from_units(buffer)}, {}};
    }
    buffer.resize(length);
  }
}

namespace {
// Opens an entry by its system name, shared with every other user for reading, writing and
// deletion, as every open of this program is; INVALID_HANDLE_VALUE when the system refuses.
HANDLE open_shared(const std::wstring& name, DWORD access, DWORD disposition, DWORD flags) {
  return CreateFileW(name.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, disposition, flags, nullptr);
}
}  // namespace

PathOrError final_path_of_folder(const Path& folder) {
  WidePathOrError name = system_path(folder);
  if (!name.path) return {std::nullopt, name.error};
  HandleOwner handle(open_shared(*name.path, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS));
  if (!handle.valid()) return {std::nullopt, last_error()};
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(handle.handle, buffer.data(),
                                                   static_cast<DWORD>(buffer.size()), 0);
    if (length == 0) return {std::nullopt, last_error()};
    if (length < buffer.size()) {
      buffer.resize(length);
      return {Path{wtf8_from_units(buffer)}, {}};
    }
    buffer.resize(length);
  }
}

// The command line split by CommandLineToArgvW, the system's own rules.
std::vector<Path> command_line() {
  const wchar_t* line = GetCommandLineW();
  if (line == nullptr || *line == L'\0') return {Path{wtf8_from_units(module_file_name())}};
  int count = 0;
  LocalOwner entries;
  entries.memory = CommandLineToArgvW(line, &count);
  if (entries.memory == nullptr || count <= 0) return {Path{wtf8_from_units(module_file_name())}};
  std::vector<Path> arguments;
  arguments.reserve(static_cast<std::size_t>(count));
  const auto* argv = static_cast<wchar_t**>(entries.memory);
  for (int i = 0; i < count; ++i) {
    arguments.push_back(Path{wtf8_from_units(argv[i], std::wcslen(argv[i]))});
  }
  return arguments;
}

// The entry opened without access rights; its folder's listing when the open is refused.
MetadataOrError query_entry(const Path& path, bool follow_links) {
  WidePathOrError name = system_path(path);
  if (!name.path) return {std::nullopt, name.error};
  const DWORD flags =
      FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  HandleOwner handle(open_shared(*name.path, 0, OPEN_EXISTING, flags));
  if (handle.valid()) return handle_metadata(handle.handle);
  const DWORD open_code = GetLastError();
  if (open_code != ERROR_ACCESS_DENIED && open_code != ERROR_SHARING_VIOLATION) {
    return {std::nullopt, os_error(open_code)};
  }
  // The entry refuses to be opened; its folder's listing still tells what it is.
  WIN32_FIND_DATAW found{};
  FindOwner search{FindFirstFileW(name.path->c_str(), &found)};
  if (search.handle == INVALID_HANDLE_VALUE) return {std::nullopt, os_error(open_code)};
  EntryMetadata metadata;
  metadata.attributes = found.dwFileAttributes;
  if ((metadata.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    metadata.reparse_tag = found.dwReserved0;
  }
  if (follow_links && is_symbolic_link(metadata)) return {std::nullopt, os_error(open_code)};
  return {metadata, {}};
}

ClockReading read_clock() {
  static const std::uint64_t frequency = [] {
    LARGE_INTEGER value;
    QueryPerformanceFrequency(&value);
    return static_cast<std::uint64_t>(value.QuadPart);
  }();
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return clock_reading(static_cast<std::uint64_t>(counter.QuadPart), frequency);
}

// A console window gets UTF-16 through WriteConsoleW; files, pipes and devices get the bytes.
std::optional<OsError> write_stream(Stream stream, std::string_view text) {
  if (text.empty()) return std::nullopt;
  HANDLE handle = GetStdHandle(stream == Stream::output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (handle == INVALID_HANDLE_VALUE) return last_error();
  if (handle == nullptr) return os_error(ERROR_INVALID_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(handle, &mode)) return write_console(handle, text);
  return write_bytes(handle, text);
}

namespace {

// The prompt that every exit shows first, once the run has asked for it; empty before.
std::string exit_prompt;

// True when standard input and output are both a console window and no other process (a
// shell, a parent program) is attached to it, so the window closes when this process ends.
bool console_of_its_own() {
  DWORD mode = 0;
  for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE}) {
    HANDLE handle = GetStdHandle(which);
    if (handle == INVALID_HANDLE_VALUE || handle == nullptr || !GetConsoleMode(handle, &mode)) {
      return false;
    }
  }
  DWORD processes[2] = {};
  return GetConsoleProcessList(processes, 2) == 1;
}

// Shows the exit prompt and waits for Enter or the end of input. Keys pressed before the
// prompt was shown do not count.
void wait_for_enter() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  // Should the flush fail, earlier keys only end the wait sooner; the exit goes on either way,
  // as it does when the prompt cannot be written.
  (void)FlushConsoleInputBuffer(input);
  (void)write_stream(Stream::output, exit_prompt);
  wchar_t unit = 0;
  DWORD got = 0;
  while (ReadConsoleW(input, &unit, 1, &got, nullptr) && got == 1 && unit != L'\r' &&
         unit != L'\n') {
  }
}

}  // namespace

void hold_console_at_exit(std::string_view prompt) {
  exit_prompt = prompt;
}

void exit_process(int status) {
  if (!exit_prompt.empty() && console_of_its_own()) wait_for_enter();
  ExitProcess(static_cast<UINT>(status));
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (native != -1) CloseHandle(reinterpret_cast<HANDLE>(native));
    native = std::exchange(other.native, -1);
  }
  return *this;
}

File::~File() {
  if (native != -1) CloseHandle(reinterpret_cast<HANDLE>(native));
}

FileOrError open_for_reading(const Path& path) {
  WidePathOrError name = system_path(path);
  if (!name.path) return {std::nullopt, name.error};
  HANDLE handle = open_shared(*name.path, GENERIC_READ, OPEN_EXISTING, 0);
  if (handle == INVALID_HANDLE_VALUE) return {std::nullopt, last_error()};
  return {File(reinterpret_cast<std::intptr_t>(handle)), {}};
}

FileOrError open_for_rewriting(const Path& path) {
  WidePathOrError name = system_path(path);
  if (!name.path) return {std::nullopt, name.error};
  // OPEN_ALWAYS and an explicit truncation rather than CREATE_ALWAYS, which would replace
  // the file's attributes and refuse a hidden or system file.
  HANDLE handle = open_shared(*name.path, GENERIC_WRITE, OPEN_ALWAYS, 0);
  if (handle == INVALID_HANDLE_VALUE) return {std::nullopt, last_error()};
  File file(reinterpret_cast<std::intptr_t>(handle));
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = 0;
  if (!SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end)) {
    return {std::nullopt, last_error()};
  }
  return {std::move(file), {}};
}

StampOrError file_stamp(const File& file) {
  const auto handle = reinterpret_cast<HANDLE>(file.native);
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle, &information)) return {std::nullopt, last_error()};
  FILE_BASIC_INFO times{};
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &times, sizeof times)) {
    return {std::nullopt, last_error()};
  }
  FileStamp stamp;
  stamp.volume = information.dwVolumeSerialNumber;
  stamp.index =
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  stamp.size =
      (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  stamp.written = times.LastWriteTime.QuadPart;
  stamp.changed = times.ChangeTime.QuadPart;
  return {stamp, {}};
}

StampOrError entry_stamp(const Path& path) {
  WidePathOrError name = system_path(path);
  if (!name.path) return {std::nullopt, name.error};
  HANDLE handle = open_shared(*name.path, 0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
  if (handle == INVALID_HANDLE_VALUE) return {std::nullopt, last_error()};
  return file_stamp(File(reinterpret_cast<std::intptr_t>(handle)));
}

FileBytes::FileBytes(FileBytes&& other) noexcept
    : data(std::exchange(other.data, nullptr)),
      size(std::exchange(other.size, 0)),
      mapping(std::exchange(other.mapping, nullptr)),
      mapping_size(std::exchange(other.mapping_size, 0)),
      buffer(std::move(other.buffer)) {}

FileBytes::~FileBytes() {
  if (mapping != nullptr) {
    unguard_view(mapping);
    UnmapViewOfFile(mapping);
  }
}

BytesOrError read_whole_file(File& file, std::string fault_diagnostic) {
  const auto handle = reinterpret_cast<HANDLE>(file.native);
  FileBytes bytes;
  LARGE_INTEGER reported{};
  const bool sized = GetFileSizeEx(handle, &reported) && reported.QuadPart > 0;
  if (sized && static_cast<std::uint64_t>(reported.QuadPart) <= SIZE_MAX) {
    const auto size = static_cast<std::uint64_t>(reported.QuadPart);
    // The section is made exactly as large as the size measured: should the file have shrunk
    // since, the system refuses it and the file is read instead of mapped short.
    HandleOwner section(CreateFileMappingW(handle, nullptr, PAGE_READONLY,
                                           static_cast<DWORD>(size >> 32),
                                           static_cast<DWORD>(size & 0xFFFFFFFF), nullptr));
    void* view = section.valid() ? MapViewOfFile(section.handle, FILE_MAP_READ, 0, 0, 0) : nullptr;
    if (view != nullptr) {
      const std::uint64_t mapped = size;
      bytes.mapping = view;
      bytes.mapping_size = mapped;
      bytes.data = static_cast<const unsigned char*>(view);
      bytes.size = mapped;
      // The pages are fetched by the workers that scan them; the view is guarded already, so
      // a page that cannot be brought in ends the run with the view's diagnostic.
      guard_view(bytes.data, mapped, std::move(fault_diagnostic));
      // A file that grew after it was measured is read on to its end, beside a copy of the
      // mapped part.
      LARGE_INTEGER position{};
      position.QuadPart = static_cast<LONGLONG>(mapped);
      if (!SetFilePointerEx(handle, position, nullptr, FILE_BEGIN)) {
        return {std::nullopt, last_error()};
      }
      unsigned char probe = 0;
      DWORD got = 0;
      if (!ReadFile(handle, &probe, 1, &got, nullptr) && GetLastError() != ERROR_HANDLE_EOF) {
        return {std::nullopt, last_error()};
      }
      if (got == 0) return {std::move(bytes), {}};
      try {
        bytes.buffer.reserve(static_cast<std::size_t>(mapped) + (1 << 20));
        bytes.buffer.assign(bytes.data, bytes.data + mapped);
        bytes.buffer.push_back(probe);
      } catch (const std::bad_alloc&) {
        return {std::nullopt, os_error(ERROR_NOT_ENOUGH_MEMORY)};
      }
      unguard_view(view);
      UnmapViewOfFile(view);
      bytes.mapping = nullptr;
      bytes.mapping_size = 0;
      if (auto error = read_to_end(handle, bytes.buffer)) return {std::nullopt, *error};
      bytes.data = bytes.buffer.data();
      bytes.size = bytes.buffer.size();
      return {std::move(bytes), {}};
    }
    // Files that cannot be mapped are read instead; the reported size still sizes the buffer,
    // with room to spare for the read that finds the end.
    try {
      bytes.buffer.reserve(static_cast<std::size_t>(size) + (1 << 20));
    } catch (const std::bad_alloc&) {
      return {std::nullopt, os_error(ERROR_NOT_ENOUGH_MEMORY)};
    }
  }
  if (auto error = read_to_end(handle, bytes.buffer)) return {std::nullopt, *error};
  bytes.data = bytes.buffer.data();
  bytes.size = bytes.buffer.size();
  return {std::move(bytes), {}};
}

void fetch_pages(std::span<const unsigned char> part) {
  // A file in the system's cache gains little; one that must come from its device is read
  // ahead in large requests instead of a page fault at a time.
  const PrefetchFunction prefetch = prefetch_function();
  if (prefetch == nullptr || part.empty()) return;
  WIN32_MEMORY_RANGE_ENTRY range{const_cast<unsigned char*>(part.data()), part.size()};
  (void)prefetch(GetCurrentProcess(), 1, &range, 0);
}

WriteResult write_some(File& file, std::span<const char> data) {
  const auto count = static_cast<DWORD>(std::min<std::size_t>(data.size(), 0x40000000));
  DWORD written = 0;
  if (!WriteFile(reinterpret_cast<HANDLE>(file.native), data.data(), count, &written, nullptr)) {
    return {written, last_error()};
  }
  return {written, std::nullopt};
}

std::optional<OsError> close_file(File& file) {
  const auto handle = reinterpret_cast<HANDLE>(std::exchange(file.native, -1));
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  if (!CloseHandle(handle)) return last_error();
  return std::nullopt;
}

namespace {

// The name the shell parses for a folder: a cleaned network path (`UNC\server\share\...`,
// what is left of the verbatim form) gets back its two leading backslashes, which the shell
// needs; every other folder goes as it is.
std::wstring shell_parsing_name(std::wstring folder) {
  if (folder.size() >= 4 && folder.compare(0, 3, L"UNC") == 0 && folder[3] == L'\\') {
    folder.replace(0, 3, L"\\");
  }
  return folder;
}

// A failed dialog outcome naming the step and its HRESULT.
DialogOutcome dialog_failure(const char* step, HRESULT result) {
  char code[16];
  const auto value = static_cast<unsigned long>(result);
  static constexpr char digits[] = "0123456789ABCDEF";
  for (int i = 0; i < 8; ++i) code[i] = digits[(value >> (28 - 4 * i)) & 0xF];
  code[8] = '\0';
  DialogOutcome outcome;
  outcome.kind = DialogOutcomeKind::failed;
  outcome.reason = std::string(step) + " failed with HRESULT 0x" + code;
  return outcome;
}

}  // namespace

DialogOutcome show_open_dialog(const FileDialogRequest& request) {
  ComApartment apartment;
  HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (FAILED(result)) return dialog_failure("CoInitializeEx", result);
  apartment.initialised = true;

  ComOwner<IFileOpenDialog> dialog;
  result = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_ALL, IID_IFileOpenDialog,
                            reinterpret_cast<void**>(&dialog.object));
  if (FAILED(result)) return dialog_failure("CoCreateInstance", result);

  if (request.starting_folder) {
    const std::wstring folder = shell_parsing_name(units_from_wtf8(request.starting_folder->units));
    ComOwner<IShellItem> item;
    result = SHCreateItemFromParsingName(folder.c_str(), nullptr, IID_IShellItem,
                                         reinterpret_cast<void**>(&item.object));
    if (FAILED(result)) return dialog_failure("SHCreateItemFromParsingName", result);
    result = dialog->SetFolder(item.object);
    if (FAILED(result)) return dialog_failure("SetFolder", result);
  }

  if (!request.filters.empty()) {
    std::vector<std::wstring> texts;
    texts.reserve(request.filters.size() * 2);
    for (const FileFilter& filter : request.filters) {
      texts.push_back(units_from_wtf8(filter.name));
      texts.push_back(units_from_wtf8(filter_pattern(filter)));
    }
    std::vector<COMDLG_FILTERSPEC> file_types;
    for (std::size_t i = 0; i < texts.size(); i += 2) {
      file_types.push_back({texts[i].c_str(), texts[i + 1].c_str()});
    }
    result = dialog->SetFileTypes(static_cast<UINT>(file_types.size()), file_types.data());
    if (FAILED(result)) return dialog_failure("SetFileTypes", result);
    result = dialog->SetFileTypeIndex(1);
    if (FAILED(result)) return dialog_failure("SetFileTypeIndex", result);
  }

  FILEOPENDIALOGOPTIONS options = 0;
  result = dialog->GetOptions(&options);
  if (FAILED(result)) return dialog_failure("GetOptions", result);
  result =
      dialog->SetOptions(options | FOS_STRICTFILETYPES | FOS_PATHMUSTEXIST | FOS_FILEMUSTEXIST);
  if (FAILED(result)) return dialog_failure("SetOptions", result);

  const std::wstring title = units_from_wtf8(request.title.value_or("Open File"));
  result = dialog->SetTitle(title.c_str());
  if (FAILED(result)) return dialog_failure("SetTitle", result);

  if (request.initial_file_name) {
    const std::wstring name = units_from_wtf8(*request.initial_file_name);
    result = dialog->SetFileName(name.c_str());
    if (FAILED(result)) return dialog_failure("SetFileName", result);
  }

  const HWND owner = request.owner_window ? reinterpret_cast<HWND>(*request.owner_window) : nullptr;
  result = dialog->Show(owner);
  if (result == HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
    DialogOutcome outcome;
    outcome.kind = DialogOutcomeKind::no_file;
    return outcome;
  }
  if (FAILED(result)) return dialog_failure("Show", result);

  ComOwner<IShellItemArray> items;
  result = dialog->GetResults(&items.object);
  if (FAILED(result)) return dialog_failure("GetResults", result);
  DWORD count = 0;
  result = items->GetCount(&count);
  if (FAILED(result)) return dialog_failure("IShellItemArray::GetCount", result);
  for (DWORD i = 0; i < count; ++i) {
    ComOwner<IShellItem> item;
    result = items->GetItemAt(i, &item.object);
    if (FAILED(result)) return dialog_failure("IShellItemArray::GetItemAt", result);
    SFGAOF attributes = 0;
    result = item->GetAttributes(SFGAO_FILESYSTEM, &attributes);
    if (FAILED(result)) return dialog_failure("IShellItem::GetAttributes", result);
    if ((attributes & SFGAO_FILESYSTEM) == 0) continue;
    CoTaskTextOwner name;
    result = item->GetDisplayName(SIGDN_FILESYSPATH, &name.text);
    if (FAILED(result)) return dialog_failure("IShellItem::GetDisplayName", result);
    DialogOutcome outcome;
    outcome.kind = DialogOutcomeKind::chosen;
    outcome.path = Path{wtf8_from_units(name.text, std::wcslen(name.text))};
    return outcome;
  }
  DialogOutcome outcome;
  outcome.kind = DialogOutcomeKind::failed;
  outcome.reason = "no chosen item has a file-system path";
  return outcome;
}

std::optional<OsError> show_error_alert(std::string_view caption, std::string_view body) {
  const std::wstring caption_units = units_from_wtf8(caption);
  const std::wstring body_units = units_from_wtf8(body);
  if (MessageBoxW(nullptr, body_units.c_str(), caption_units.c_str(), MB_OK | MB_ICONERROR) == 0) {
    return last_error();
  }
  return std::nullopt;
}

}  // namespace flogscan::platform

// The wide-character entry point: the run, then status 0.
int wmain(int, wchar_t**) {
  flogscan::run();
  flogscan::platform::exit_process(0);
}
