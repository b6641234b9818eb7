// The file-open dialog (the common item dialog through COM) and the error alert on Windows.
#include "platform/windows_dialog.hpp"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"
#include "platform/windows_errors.hpp"
#include "platform/windows_owners.hpp"
#include "platform/windows_text.hpp"

namespace flogscan::platform {

// The name the shell parses for a folder: a cleaned network path (`UNC\server\share\...`,
// what is left of the verbatim form) gets back its two leading backslashes, which the shell
// needs; every other folder goes as it is.
std::wstring shell_parsing_name(std::wstring folder) {
  if (folder.size() >= 4 && folder.compare(0, 3, L"UNC") == 0 && folder[3] == L'\\') {
    folder.replace(0, 3, L"\\");
  }
  return folder;
}

namespace {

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
