// Test helper: starts a program with a command line given unit by unit, so that the suite can
// hand flogscan.exe command lines a Unix shell cannot spell (a lone surrogate, an empty line).
//
//   launcher.exe [--no-window] APPLICATION UNITS
//
// UNITS is the command line as UTF-16 code units in hexadecimal, four digits each ("-" for
// the empty command line). The helper waits for the program and exits with its status; the
// program inherits the helper's console handles, or with --no-window gets a console of its own
// that has no window (CREATE_NO_WINDOW), as schedulers and parent programs start console tools.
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

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const bool no_window = argc == 4 && std::wcscmp(argv[1], L"--no-window") == 0;
  if (no_window) ++argv, --argc;
  std::wstring units;
  if (argc != 3 || !parse_units(argv[2], units)) return 120;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const DWORD flags = no_window ? CREATE_NO_WINDOW : 0;
  if (!CreateProcessW(argv[1], units.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr,
                      &startup, &process)) {
    return 121;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 122;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(status);
}
