// The process on Windows: its command line, the performance counter as its clock, and the
// exit, with the console window held open at exit when Explorer's start opened it for this
// process.
#include "platform/windows_process.hpp"

#include <cstdint>
#include <cwchar>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/windows_buffers.hpp"
#include "platform/windows_console.hpp"
#include "platform/windows_errors.hpp"
#include "platform/windows_owners.hpp"
#include "platform/windows_text.hpp"

namespace flogscan::platform {

namespace {

// The executable's own full path, or empty when the system does not give it. A path cut to
// the buffer comes back as long as the buffer, which asks for a larger one.
std::wstring module_file_name() {
  OrError<std::wstring> name = text_of_call(MAX_PATH, [](wchar_t* buffer, DWORD size) {
    return GetModuleFileNameW(nullptr, buffer, size);
  });
  return name ? std::move(*name) : std::wstring();
}

}  // namespace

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

// The command line split by CommandLineToArgvW, the system's own rules.
std::vector<Path> command_line() {
  const wchar_t* line = GetCommandLineW();
  if (line == nullptr || *line == L'\0') return {Path{wtf8_from_units(module_file_name())}};
  int count = 0;
  const LocalOwner<wchar_t**> entries(CommandLineToArgvW(line, &count));
  if (!entries.valid() || count <= 0) return {Path{wtf8_from_units(module_file_name())}};
  std::vector<Path> arguments;
  arguments.reserve(static_cast<std::size_t>(count));
  wchar_t** const argv = entries.get();
  for (int i = 0; i < count; ++i) {
    arguments.push_back(Path{wtf8_from_units(argv[i], std::wcslen(argv[i]))});
  }
  return arguments;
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

namespace {

// The prompt that every exit shows first, once the run has asked for it in a console window
// that Explorer's start opened; empty before, and everywhere else.
std::string exit_prompt;

// True when standard input and output are both the console, no other process (a shell, a
// parent program) is attached to it, and it has a window: the window that a start without a
// console to share opened and that closes when this process ends. A console made without a
// window (a scheduler's, a parent's CREATE_NO_WINDOW) has no one to press Enter in it.
// Visibility is no test, as a terminal's pseudo-console window is not visible either.
bool console_of_its_own() {
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (input == INVALID_HANDLE_VALUE || input == nullptr || !GetConsoleMode(input, &mode)) {
    return false;
  }
  if (!writes_to_console(Stream::output)) return false;
  DWORD processes[2] = {};
  return GetConsoleProcessList(processes, 2) == 1 && GetConsoleWindow() != nullptr;
}

// The id of the process that started this one, as the system's process list records it; 0
// when the list cannot be read.
DWORD parent_process_id() {
  const FileHandleOwner snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid()) return 0;
  const DWORD self = GetCurrentProcessId();
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL listed = Process32FirstW(snapshot.get(), &entry); listed;
       listed = Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == self) return entry.th32ParentProcessID;
  }
  return 0;
}

// When `process` was created, in the system's 100 ns units, or nothing when it cannot be read.
std::optional<std::uint64_t> creation_time(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return std::nullopt;
  return (std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime;
}

// The full path of the image that `process` runs, or empty when the system does not give it.
std::wstring process_image(HANDLE process) {
  OrError<std::wstring> image = text_of_call(MAX_PATH, [&](wchar_t* buffer, DWORD size) -> DWORD {
    DWORD length = size;
    if (QueryFullProcessImageNameW(process, 0, buffer, &length)) return length;
    // Too small a buffer asks for a larger one; any other failure ends the
    // asking.
    return GetLastError() == ERROR_INSUFFICIENT_BUFFER ? size : 0;
  });
  return image ? std::move(*image) : std::wstring();
}

// True when the process that started this one runs the shell's image: a double-click, a drop
// or "Open with" in Explorer, where no one but the user waits for the window. A parent that has
// ended is not found; a process created after this one only took over the parent's id; one that
// cannot be opened or read is not taken for the shell either.
bool started_by_the_shell() {
  const DWORD parent_id = parent_process_id();
  if (parent_id == 0) return false;
  const HandleOwner parent(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parent_id));
  if (!parent.valid()) return false;
  const std::optional<std::uint64_t> parent_created = creation_time(parent.get());
  const std::optional<std::uint64_t> own_created = creation_time(GetCurrentProcess());
  if (!parent_created || !own_created || *parent_created > *own_created) return false;
  return is_shell_image(process_image(parent.get()));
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

// The file name alone decides, compared as the file system compares names.
bool is_shell_image(std::wstring_view image) {
  const std::size_t separator = image.find_last_of(L"\\/");
  const std::wstring_view name =
      separator == std::wstring_view::npos ? image : image.substr(separator + 1);
  constexpr std::wstring_view shell = L"explorer.exe";
  return CompareStringOrdinal(name.data(), static_cast<int>(name.size()), shell.data(),
                              static_cast<int>(shell.size()), TRUE) == CSTR_EQUAL;
}

// Decided once, before the run's first step, so that every way out (the fault handler's among
// them) holds alike; the parent is looked up only where the console could be Explorer's, so
// that a run in a shell or a script pays for no more than the console test.
void hold_console_at_exit(std::string_view prompt) {
  if (console_of_its_own() && started_by_the_shell()) exit_prompt = prompt;
}

void exit_process(int status) {
  if (!exit_prompt.empty()) wait_for_enter();
  ExitProcess(static_cast<UINT>(status));
}

}  // namespace flogscan::platform
