// What an entry of the file system is on Windows: its attribute bits and reparse tag, read
// from the entry opened without access rights or from its folder's listing, and the rules that
// make a file, a folder or a link of them.
#include <functional>
#include <string>

#include "platform/windows_errors.hpp"
#include "platform/windows_files.hpp"

namespace flogscan::platform {

namespace {

// A reparse point whose tag is a name surrogate: a symbolic link or a junction.
bool is_symbolic_link(const EntryAttributes& entry) {
  return (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         IsReparseTagNameSurrogate(entry.reparse_tag);
}

// Attribute bits and reparse tag of an open handle.
OrError<EntryAttributes> handle_attributes(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle, &information)) return pass_on(last_error());
  EntryAttributes entry;
  entry.attributes = information.dwFileAttributes;
  if ((entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag)) {
      return pass_on(last_error());
    }
    entry.reparse_tag = tag.ReparseTag;
  }
  return entry;
}

}  // namespace

OrError<EntryAttributes> entry_attributes(const std::wstring& name, bool follow_links) {
  const DWORD flags =
      FILE_FLAG_BACKUP_SEMANTICS | (follow_links ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  const FileHandleOwner handle(open_shared(name, 0, OPEN_EXISTING, flags));
  if (handle.valid()) return handle_attributes(handle.get());
  const DWORD open_code = GetLastError();
  if (open_code != ERROR_ACCESS_DENIED && open_code != ERROR_SHARING_VIOLATION) {
    return pass_on(os_error(open_code));
  }
  // The entry refuses to be opened; its folder's listing still tells what it is.
  WIN32_FIND_DATAW found{};
  const FindOwner search(FindFirstFileW(name.c_str(), &found));
  if (!search.valid()) return pass_on(os_error(open_code));
  EntryAttributes entry;
  entry.attributes = found.dwFileAttributes;
  if ((entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) entry.reparse_tag = found.dwReserved0;
  // A listing does not follow a link: followed, a link it shows tells nothing of its target.
  if (follow_links && is_symbolic_link(entry)) return pass_on(os_error(open_code));
  return entry;
}

OrError<EntryKind> entry_kind_from(
    const std::function<OrError<EntryAttributes>(bool follow_links)>& query) {
  OrError<EntryAttributes> entry = query(true);
  if (!entry) {
    // An entry the system cannot follow may still be examined as it stands.
    if (entry.error().code != ERROR_CANT_ACCESS_FILE) return pass_on(entry.error());
    entry = query(false);
    if (!entry) return pass_on(entry.error());
  }
  if (is_symbolic_link(*entry)) return EntryKind::link;
  if ((entry->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::folder;
  return EntryKind::file;
}

OrError<EntryKind> entry_kind(const Path& path) {
  const OrError<std::wstring> name = system_path(path);
  if (!name) return pass_on(name.error());
  return entry_kind_from([&](bool follow_links) { return entry_attributes(*name, follow_links); });
}

}  // namespace flogscan::platform
