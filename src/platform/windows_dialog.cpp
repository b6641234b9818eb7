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

// `UNC\server\share` becomes `\\server\share`: the three letters are replaced by one backslash,
// and the separator already at index 3 serves as the second. Requiring that separator leaves a
// folder such as `UNCLE` unchanged.
std::wstring shell_parsing_name(std::wstring folder) {
  if (folder.size() >= 4 && folder.compare(0, 3, L"UNC") == 0 && folder[3] == L'\\') {
    folder.replace(0, 3, L"\\");
  }
  return folder;
}

namespace {

// The outcome of a dialog that could not be shown or gave no usable item.
DialogOutcome dialog_failure() {
  return {DialogOutcomeKind::failed, {}};
}

}  // namespace

DialogOutcome show_open_dialog(const FileDialogRequest& request) {
  // A thread that already runs COM in this mode gets S_FALSE, which passes the check below. One
  // initialised as multithreaded gets an error, and the dialog fails before anything is created.
  const ComInitialization com(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  HRESULT result = com.result;
  if (FAILED(result)) return dialog_failure();

  ComOwner<IFileOpenDialog> dialog;
  result = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_ALL, IID_IFileOpenDialog,
                            reinterpret_cast<void**>(dialog.put()));
  if (FAILED(result)) return dialog_failure();

  // A folder the shell cannot parse fails the whole request; the dialog does not fall back to
  // another folder.
  if (request.starting_folder) {
    const std::wstring folder = shell_parsing_name(units_from_wtf8(request.starting_folder->units));
    ComOwner<IShellItem> item;
    result = SHCreateItemFromParsingName(folder.c_str(), nullptr, IID_IShellItem,
                                         reinterpret_cast<void**>(item.put()));
    if (FAILED(result)) return dialog_failure();
    result = dialog->SetFolder(item.get());
    if (FAILED(result)) return dialog_failure();
  }

  if (!request.filters.empty()) {
    // `file_types` holds bare pointers into these strings, so `texts` must be complete before the
    // second loop takes them and must outlive SetFileTypes. Names sit at even indexes and patterns
    // at the odd ones after them: two filters give four texts, read at i = 0 and i = 2.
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
    if (FAILED(result)) return dialog_failure();
    // File type indexes start at one, so this selects the first filter.
    result = dialog->SetFileTypeIndex(1);
    if (FAILED(result)) return dialog_failure();
  }

  FILEOPENDIALOGOPTIONS options = 0;
  // SetOptions replaces the whole set, so the dialog's defaults are read first and kept.
  result = dialog->GetOptions(&options);
  if (FAILED(result)) return dialog_failure();
  result =
      dialog->SetOptions(options | FOS_STRICTFILETYPES | FOS_PATHMUSTEXIST | FOS_FILEMUSTEXIST);
  if (FAILED(result)) return dialog_failure();

  result = dialog->SetTitle(L"Open File");
  if (FAILED(result)) return dialog_failure();

  result = dialog->Show(nullptr);
  // Cancelling arrives as a failure code, so it must be told apart before the general FAILED test,
  // or a dismissed dialog would be reported as an error.
  if (result == HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
    DialogOutcome outcome;
    outcome.kind = DialogOutcomeKind::no_file;
    return outcome;
  }
  if (FAILED(result)) return dialog_failure();

  ComOwner<IShellItemArray> items;
  result = dialog->GetResults(items.put());
  if (FAILED(result)) return dialog_failure();
  DWORD count = 0;
  result = items->GetCount(&count);
  if (FAILED(result)) return dialog_failure();
  // The first item with a file-system path is returned and later ones are not looked at. An empty
  // array falls through to the failure below.
  for (DWORD i = 0; i < count; ++i) {
    ComOwner<IShellItem> item;
    result = items->GetItemAt(i, item.put());
    if (FAILED(result)) return dialog_failure();
    SFGAOF attributes = 0;
    result = item->GetAttributes(SFGAO_FILESYSTEM, &attributes);
    if (FAILED(result)) return dialog_failure();
    // GetAttributes also succeeds, with S_FALSE, when the item lacks the attribute, so the bit
    // itself has to be tested.
    if ((attributes & SFGAO_FILESYSTEM) == 0) continue;
    CoTaskMemOwner<wchar_t*> name;
    result = item->GetDisplayName(SIGDN_FILESYSPATH, name.put());
    if (FAILED(result)) return dialog_failure();
    DialogOutcome outcome;
    outcome.kind = DialogOutcomeKind::chosen;
    outcome.path = Path{wtf8_from_units(name.get(), std::wcslen(name.get()))};
    return outcome;
  }
  // No chosen item has a file-system path.
  return dialog_failure();
}

OrError<> show_error_alert(std::string_view caption, std::string_view body) {
  const std::wstring caption_units = units_from_wtf8(caption);
  const std::wstring body_units = units_from_wtf8(body);
  if (MessageBoxW(nullptr, body_units.c_str(), caption_units.c_str(), MB_OK | MB_ICONERROR) == 0) {
    return pass_on(last_error());
  }
  return {};
}

}  // namespace flogscan::platform
