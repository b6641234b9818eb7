// The target's content on Windows: mapped where it can be, read where it cannot, and the
// guard that turns a lost page of a view into a diagnostic.
#include <algorithm>
#include <atomic>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/windows_errors.hpp"
#include "platform/windows_files.hpp"
#include "platform/windows_owners.hpp"

namespace flogscan::platform {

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
      return pass_on(os_error(ERROR_NOT_ENOUGH_MEMORY));
    }
    const std::size_t room = std::min<std::size_t>(buffer.size() - used, 0x40000000);
    DWORD got = 0;
    const BOOL ok = ReadFile(file, buffer.data() + used, static_cast<DWORD>(room), &got, nullptr);
    const DWORD code = ok ? ERROR_SUCCESS : GetLastError();
    buffer.resize(used + got);
    if (!ok && code != ERROR_HANDLE_EOF && code != ERROR_BROKEN_PIPE)
      return pass_on(os_error(code));
    if (got == 0) return {};
  }
}

}  // namespace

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
        return pass_on(last_error());
      }
      unsigned char probe = 0;
      DWORD got = 0;
      if (!ReadFile(handle, &probe, 1, &got, nullptr) && GetLastError() != ERROR_HANDLE_EOF) {
        return pass_on(last_error());
      }
      if (got == 0) return bytes;
      try {
        buffer.reserve(static_cast<std::size_t>(size) + (1 << 20));
        buffer.assign(data, data + size);
        buffer.push_back(probe);
      } catch (const std::bad_alloc&) {
        return pass_on(os_error(ERROR_NOT_ENOUGH_MEMORY));
      }
      bytes.reset();
      if (OrError<> rest = read_to_end(handle, buffer); !rest) return pass_on(rest.error());
      return FileBytes(std::move(buffer));
    }
    // Files that cannot be mapped are read instead; the reported size still sizes the buffer,
    // with room to spare for the read that finds the end.
    try {
      buffer.reserve(static_cast<std::size_t>(size) + (1 << 20));
    } catch (const std::bad_alloc&) {
      return pass_on(os_error(ERROR_NOT_ENOUGH_MEMORY));
    }
  }
  if (OrError<> whole = read_to_end(handle, buffer); !whole) return pass_on(whole.error());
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

}  // namespace flogscan::platform
