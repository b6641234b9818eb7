// Test helper: another Windows program that holds a file for writing while flogscan.exe would
// read it. Every handle it opens shares reading, writing and deletion, so that what keeps it and
// flogscan.exe apart can only be flogscan.exe's own refusal to share writing.
//
//   writer.exe MODE PATH
//
// MODE is one of
//   handle   a handle of PATH with write access
//   reader   a handle of PATH with read access only: nobody writes
//   view     a writable view of PATH (CreateFileMappingW, MapViewOfFile with FILE_MAP_WRITE),
//            its first byte written through it, the file's handle and the mapping's kept
//   mapping  the same view, the file's handle closed and the mapping's kept
//   alone    the same view, both handles closed: only the view holds the file
// It writes "ready" on a line to its standard output once it holds the file and ends with 0 when
// its standard input closes; when it cannot hold the file it writes "refused" and the system's
// error code on a line, and ends with 1 (2 for a wrong command line).
#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

namespace {

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Writes `line` to standard output.
void say(const char* line) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(std::strlen(line)), &written,
            nullptr);
}

// Says why the file cannot be held, and gives the status of that.
int refused() {
  char line[32];
  std::snprintf(line, sizeof line, "refused %lu\n", GetLastError());
  say(line);
  return 1;
}

// Holds `path` as `mode` says until standard input closes.
int hold(const wchar_t* mode, const wchar_t* path) {
  const bool reader = std::wcscmp(mode, L"reader") == 0;
  const bool keep_file = std::wcscmp(mode, L"view") == 0;
  const bool keep_mapping = keep_file || std::wcscmp(mode, L"mapping") == 0;
  const bool mapped = keep_mapping || std::wcscmp(mode, L"alone") == 0;
  if (!reader && !mapped && std::wcscmp(mode, L"handle") != 0) return 2;
  const DWORD access = reader   ? GENERIC_READ
                       : mapped ? GENERIC_READ | GENERIC_WRITE
                                : GENERIC_WRITE;
  const HANDLE file = CreateFileW(path, access, share_all, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return refused();
  if (mapped) {
    const HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
    if (mapping == nullptr) return refused();
    auto* view =
        static_cast<volatile unsigned char*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, 0));
    if (view == nullptr) return refused();
    // The page is dirtied with the byte it held: a writer, though the content stays as it was.
    const unsigned char first = view[0];
    view[0] = first;
    if (!keep_mapping) CloseHandle(mapping);
    if (!keep_file) CloseHandle(file);
  }
  say("ready\n");
  char byte = 0;
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &got, nullptr) && got > 0) {
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  return hold(argv[1], argv[2]);
}
