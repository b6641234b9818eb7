// Test helper: starts a program with a command line given unit by unit, so that the suite can
// hand flogscan.exe command lines a Unix shell cannot spell (a lone surrogate, an empty line),
// and on the consoles that programs, schedulers and Explorer give it.
//
//   launcher.exe [--no-window] APPLICATION UNITS
//   launcher.exe --new-console PROMPT [--input FILE | --output FILE] APPLICATION UNITS
//
// UNITS is the command line as UTF-16 code units in hexadecimal, four digits each ("-" for
// the empty command line). The helper waits for the program and exits with its status. The
// program inherits the helper's console handles; with --no-window it gets a console of its own
// that has no window (CREATE_NO_WINDOW), as schedulers and parent programs start console tools.
//
// With --new-console it gets a console of its own with a window (CREATE_NEW_CONSOLE), as a
// program started by another without a console to share gets one, and as Explorer starts it
// (the suite runs a copy of this helper named explorer.exe for that). The helper then watches
// that console: once its text ends with PROMPT and the program is still running a second later,
// it presses Enter there. It writes to its standard output "held" or "ended" (the program ended
// by itself) on a line, then the console's text once the program has ended, a line per row
// ("gave up" or "console stuck" and a status of 123 or 124 when it could not tell). With
// --input or --output the program's standard input or output is FILE instead of the console.
#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

// The units spelled by `hex`, or nothing when it is not four hex digits per unit.
bool parse_units(const wchar_t* hex, std::wstring& units) {
  if (std::wcscmp(hex, L"-") == 0) return true;
  const std::size_t length = std::wcslen(hex);
  if (length % 4 != 0) return false;
  for (std::size_t i = 0; i < length; i += 4) {
    unsigned value = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const wchar_t c = hex[i + k];
      value <<= 4;
      if (c >= L'0' && c <= L'9')
        value |= c - L'0';
      else if (c >= L'a' && c <= L'f')
        value |= c - L'a' + 10;
      else if (c >= L'A' && c <= L'F')
        value |= c - L'A' + 10;
      else
        return false;
    }
    units += static_cast<wchar_t>(value);
  }
  return true;
}

// The columns of the program's new console, so that no line of the suite's runs wraps.
constexpr SHORT console_columns = 400;

// The text of the console screen `output`, from its first row to the cursor's, a line per row
// without its trailing blanks; empty when it cannot be read.
std::wstring console_text(HANDLE output) {
  std::wstring text;
  CONSOLE_SCREEN_BUFFER_INFO screen{};
  if (!GetConsoleScreenBufferInfo(output, &screen) || screen.dwSize.X <= 0) return text;
  const auto width = static_cast<DWORD>(screen.dwSize.X);
  const auto rows = static_cast<DWORD>(screen.dwCursorPosition.Y) + 1;
  std::wstring cells(width * rows, L' ');
  DWORD read = 0;
  if (!ReadConsoleOutputCharacterW(output, cells.data(), static_cast<DWORD>(cells.size()),
                                   COORD{0, 0}, &read)) {
    return text;
  }
  cells.resize(read);
  for (std::size_t row = 0; row < cells.size(); row += width) {
    std::wstring line = cells.substr(row, width);
    line.erase(line.find_last_not_of(L' ') + 1);
    text += line + L"\n";
  }
  return text;
}

// Types Enter into the console whose input is `input`.
bool press_enter(HANDLE input) {
  INPUT_RECORD keys[2]{};
  for (int k = 0; k < 2; ++k) {
    keys[k].EventType = KEY_EVENT;
    KEY_EVENT_RECORD& key = keys[k].Event.KeyEvent;
    key.bKeyDown = k == 0;
    key.wRepeatCount = 1;
    key.wVirtualKeyCode = VK_RETURN;
    // The PC keyboard's scan code of Enter, written out so that the helper needs no USER32,
    // which would slow each start of it.
    key.wVirtualScanCode = 0x1C;
    key.uChar.UnicodeChar = L'\r';
  }
  DWORD written = 0;
  return WriteConsoleInputW(input, keys, 2, &written) && written == 2;
}

// The program's console, as the helper holds it: its screen and its input. Handles of these
// two serve a process that is not attached to the console, and keep the console, with its
// text, after the program has ended.
struct ConsoleHandles {
  const PROCESS_INFORMATION* program = nullptr;
  HANDLE screen = INVALID_HANDLE_VALUE;
  HANDLE input = INVALID_HANDLE_VALUE;
};

// Attaches to the program's console just long enough to open its screen and its input, with
// the program's main thread stopped meanwhile, so that it never finds this process attached
// (it would share the console then, and not wait). None of these calls waits for the console
// host, which might wait for the stopped program. Leaves the handles invalid while the
// program has no console yet.
DWORD WINAPI open_console(void* parameter) {
  ConsoleHandles& console = *static_cast<ConsoleHandles*>(parameter);
  const PROCESS_INFORMATION& program = *console.program;
  if (SuspendThread(program.hThread) == static_cast<DWORD>(-1)) return 0;
  // The suspension takes effect by the time the thread's context can be read.
  CONTEXT context{};
  context.ContextFlags = CONTEXT_CONTROL;
  if (GetThreadContext(program.hThread, &context) && AttachConsole(program.dwProcessId)) {
    const auto open = [](const wchar_t* name) {
      return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
    };
    const HANDLE screen = open(L"CONOUT$");
    const HANDLE input = open(L"CONIN$");
    FreeConsole();
    if (screen != INVALID_HANDLE_VALUE && input != INVALID_HANDLE_VALUE) {
      console.screen = screen;
      console.input = input;
    } else {
      if (screen != INVALID_HANDLE_VALUE) CloseHandle(screen);
      if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
    }
  }
  ResumeThread(program.hThread);
  return 0;
}

// Opens the program's console on a thread of its own, so that should the system wait after
// all, this helper, and the program stopped with it, are not held for ever: false when the
// attempt did not end within ten seconds.
bool try_open_console(ConsoleHandles& console) {
  const HANDLE thread = CreateThread(nullptr, 0, open_console, &console, 0, nullptr);
  if (thread == nullptr) return false;
  const bool ended = WaitForSingleObject(thread, 10000) == WAIT_OBJECT_0;
  CloseHandle(thread);
  return ended;
}

// True when `text`, without its last line feeds, ends with `prompt`.
bool ends_with_prompt(std::wstring text, const std::wstring& prompt) {
  text.erase(text.find_last_not_of(L'\n') + 1);
  return text.size() >= prompt.size() &&
         text.compare(text.size() - prompt.size(), prompt.size(), prompt) == 0;
}

// Writes `text` to `report` as UTF-8.
void write_report(HANDLE report, const std::wstring& text) {
  if (text.empty()) return;
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size,
                      nullptr, nullptr);
  DWORD written = 0;
  WriteFile(report, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// Watches the program's console until it ends by itself or waits at PROMPT, which it is then
// given Enter for; writes the outcome to `report`. Gives up after two minutes (status 123), or
// when the console cannot be opened (status 124; the program is ended, as it may be left
// stopped).
int watch(const PROCESS_INFORMATION& program, const std::wstring& prompt, HANDLE report) {
  constexpr DWORD open_interval_ms = 20, look_interval_ms = 100, patience_ms = 1000,
                  limit_ms = 120000;
  const ULONGLONG deadline = GetTickCount64() + limit_ms;
  const auto give_up = [&](const wchar_t* why, UINT status) {
    TerminateProcess(program.hProcess, status);
    write_report(report, why);
    // An attempt that does not end still uses this frame.
    ExitProcess(status);
  };
  ConsoleHandles console;
  console.program = &program;
  while (console.screen == INVALID_HANDLE_VALUE &&
         WaitForSingleObject(program.hProcess, open_interval_ms) == WAIT_TIMEOUT) {
    if (GetTickCount64() > deadline) give_up(L"gave up\n", 123);
    if (!try_open_console(console)) give_up(L"console stuck\n", 124);
  }
  bool held = false;
  while (console.screen != INVALID_HANDLE_VALUE &&
         WaitForSingleObject(program.hProcess, look_interval_ms) == WAIT_TIMEOUT) {
    if (GetTickCount64() > deadline) give_up(L"gave up\n", 123);
    if (!ends_with_prompt(console_text(console.screen), prompt)) continue;
    // A process that waits for Enter is still there a while after its prompt.
    if (WaitForSingleObject(program.hProcess, patience_ms) != WAIT_TIMEOUT) break;
    held = press_enter(console.input);
    if (!held || WaitForSingleObject(program.hProcess, limit_ms) != WAIT_OBJECT_0) {
      give_up(L"gave up\n", 123);
    }
  }
  // The handles keep the console and its text after the program has ended.
  const std::wstring text =
      console.screen != INVALID_HANDLE_VALUE ? console_text(console.screen) : std::wstring();
  write_report(report, (held ? L"held\n" : L"ended\n") + text);
  DWORD status = 122;
  GetExitCodeProcess(program.hProcess, &status);
  if (console.screen != INVALID_HANDLE_VALUE) CloseHandle(console.screen);
  if (console.input != INVALID_HANDLE_VALUE) CloseHandle(console.input);
  return static_cast<int>(status);
}

// An inheritable handle of FILE for the program's standard input or output.
HANDLE open_for_program(const wchar_t* path, bool output) {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  return CreateFileW(path, output ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                     output ? CREATE_ALWAYS : OPEN_EXISTING, 0, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int next = 1;
  bool no_window = false, new_console = false;
  std::wstring prompt;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  HANDLE redirected = INVALID_HANDLE_VALUE;
  if (next < argc && std::wcscmp(argv[next], L"--no-window") == 0) {
    no_window = true;
    ++next;
  } else if (next + 1 < argc && std::wcscmp(argv[next], L"--new-console") == 0) {
    new_console = true;
    prompt = argv[next + 1];
    next += 2;
    const bool input = next + 1 < argc && std::wcscmp(argv[next], L"--input") == 0;
    const bool output = next + 1 < argc && std::wcscmp(argv[next], L"--output") == 0;
    if (input || output) {
      redirected = open_for_program(argv[next + 1], output);
      if (redirected == INVALID_HANDLE_VALUE) return 120;
      // The console fills the standard handles left null.
      startup.dwFlags |= STARTF_USESTDHANDLES;
      (output ? startup.hStdOutput : startup.hStdInput) = redirected;
      next += 2;
    }
    startup.dwFlags |= STARTF_USECOUNTCHARS;
    startup.dwXCountChars = console_columns;
    startup.dwYCountChars = 100;
  }
  std::wstring units;
  if (argc - next != 2 || !parse_units(argv[next + 1], units)) return 120;
  // The report goes where standard output pointed at the start: attaching to the program's
  // console moves the standard handles.
  const HANDLE report = GetStdHandle(STD_OUTPUT_HANDLE);
  if (new_console) {
    // The program keeps no copy of the report's pipe open, so the report ends with this process.
    SetHandleInformation(report, HANDLE_FLAG_INHERIT, 0);
    // Only a process without a console of its own can attach to the program's.
    FreeConsole();
  }
  PROCESS_INFORMATION program{};
  const DWORD flags = no_window ? CREATE_NO_WINDOW : new_console ? CREATE_NEW_CONSOLE : 0;
  if (!CreateProcessW(argv[next], units.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                      &startup, &program)) {
    return 121;
  }
  if (redirected != INVALID_HANDLE_VALUE) CloseHandle(redirected);
  int status = 122;
  if (new_console) {
    status = watch(program, prompt, report);
  } else {
    WaitForSingleObject(program.hProcess, INFINITE);
    DWORD code = 122;
    if (GetExitCodeProcess(program.hProcess, &code)) status = static_cast<int>(code);
  }
  CloseHandle(program.hThread);
  CloseHandle(program.hProcess);
  return status;
}
