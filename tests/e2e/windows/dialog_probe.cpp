// Test helper: describes the combo boxes and list views of the top-level window with a given
// title, as another program sees them, so that the suite can read what a dialog of flogscan.exe
// offers.
//
//   dialog_probe.exe TITLE
//
// One line per control, in the order the system lists the window's descendants, its fields
// separated by tabs, in UTF-8: for a combo box "combo", its control id, the index of its
// selected entry (-1 for none) and each entry's text; for a list view "list" and each item's
// text. Exits with 1 when no such window exists.
#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>
// After <windows.h>, whose declarations it needs.
#include <commctrl.h>

#include <cstdio>
#include <string>

namespace {

// The UTF-8 form of `units`.
std::string utf8(const std::wstring& units) {
  if (units.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, units.data(), static_cast<int>(units.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, units.data(), static_cast<int>(units.size()), text.data(), size,
                      nullptr, nullptr);
  return text;
}

// The text of each item of the list view `list`, which belongs to another process: the
// request and the text are placed in that process's memory, as the list view reads and writes
// them there.
std::string list_items(HWND list) {
  DWORD owner = 0;
  GetWindowThreadProcessId(list, &owner);
  HANDLE process =
      OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, owner);
  if (process == nullptr) return "\t?";
  constexpr int room = 1024;
  void* remote = VirtualAllocEx(process, nullptr, sizeof(LVITEMW) + room * sizeof(wchar_t),
                                MEM_COMMIT, PAGE_READWRITE);
  std::string items;
  const LRESULT count = remote == nullptr ? 0 : SendMessageW(list, LVM_GETITEMCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    LVITEMW request{};
    request.mask = LVIF_TEXT;
    request.iItem = static_cast<int>(i);
    request.pszText = reinterpret_cast<wchar_t*>(static_cast<char*>(remote) + sizeof(LVITEMW));
    request.cchTextMax = room;
    WriteProcessMemory(process, remote, &request, sizeof request, nullptr);
    const LRESULT length = SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(i),
                                        reinterpret_cast<LPARAM>(remote));
    std::wstring text(static_cast<std::size_t>(length < 0 ? 0 : length), L'\0');
    ReadProcessMemory(process, request.pszText, text.data(), text.size() * sizeof(wchar_t),
                      nullptr);
    items += '\t';
    items += utf8(text);
  }
  if (remote != nullptr) VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  CloseHandle(process);
  return items;
}

// Prints the line of `window` when it is a combo box or a list view; the search goes on either
// way.
BOOL CALLBACK describe(HWND window, LPARAM) {
  wchar_t kind[64] = {};
  GetClassNameW(window, kind, 64);
  if (lstrcmpiW(kind, WC_LISTVIEWW) == 0) {
    std::printf("list%s\n", list_items(window).c_str());
    return TRUE;
  }
  if (lstrcmpiW(kind, L"ComboBox") != 0) return TRUE;
  const LRESULT count = SendMessageW(window, CB_GETCOUNT, 0, 0);
  const LRESULT selected = SendMessageW(window, CB_GETCURSEL, 0, 0);
  std::string line = "combo\t" + std::to_string(GetDlgCtrlID(window));
  line += '\t';
  line += std::to_string(selected);
  for (LRESULT i = 0; i < count; ++i) {
    const LRESULT length = SendMessageW(window, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0);
    std::wstring entry(static_cast<std::size_t>(length < 0 ? 0 : length) + 1, L'\0');
    SendMessageW(window, CB_GETLBTEXT, static_cast<WPARAM>(i),
                 reinterpret_cast<LPARAM>(entry.data()));
    entry.resize(static_cast<std::size_t>(length < 0 ? 0 : length));
    line += '\t';
    line += utf8(entry);
  }
  std::printf("%s\n", line.c_str());
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  HWND dialog = FindWindowW(nullptr, argv[1]);
  if (dialog == nullptr) return 1;
  EnumChildWindows(dialog, describe, 0);
  return 0;
}
