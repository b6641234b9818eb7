// The owners of the Windows platform files: each handle, COM object and system allocation
// is held by the one owner template (owner.hpp), so each early return releases what was
// acquired so far. Also the one place that includes the system headers, with the
// wide-character interface on.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): Windows' own name
#define _UNICODE
#endif

#include <windows.h>

#include <cstdint>
// These need the declarations of <windows.h> before them.
#include <shellapi.h>
#include <shobjidl.h>
#include <tlhelp32.h>

#include "base/owner.hpp"

namespace flogscan::platform {

// The handle that a File holds: the portable seam keeps it as an integer, so that it names
// no system type, and here it is a handle again.
inline HANDLE handle_of(std::intptr_t native) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): a handle kept as a number, not an address
  return reinterpret_cast<HANDLE>(native);
}

// A kernel handle that null means none of (events, sections, processes).
struct HandleTraits {
  using Type = HANDLE;
  static Type invalid() { return nullptr; }
  static void close(Type handle) { CloseHandle(handle); }
};
using HandleOwner = UniqueOwner<HandleTraits>;

// A handle of an opened file or folder, which CreateFileW gives as INVALID_HANDLE_VALUE when
// it fails.
struct FileHandleTraits {
  using Type = HANDLE;
  static Type invalid() { return INVALID_HANDLE_VALUE; }
  static void close(Type handle) { CloseHandle(handle); }
};
using FileHandleOwner = UniqueOwner<FileHandleTraits>;

// A directory search begun by FindFirstFileW.
struct FindTraits {
  using Type = HANDLE;
  static Type invalid() { return INVALID_HANDLE_VALUE; }
  static void close(Type handle) { FindClose(handle); }
};
using FindOwner = UniqueOwner<FindTraits>;

// Memory the system handed out with LocalAlloc.
template <typename Pointer>
struct LocalTraits {
  using Type = Pointer;
  static Type invalid() { return nullptr; }
  static void close(Type memory) { LocalFree(reinterpret_cast<HLOCAL>(memory)); }
};
template <typename Pointer>
using LocalOwner = UniqueOwner<LocalTraits<Pointer>>;

// Memory that COM allocated with CoTaskMemAlloc.
template <typename Pointer>
struct CoTaskMemTraits {
  using Type = Pointer;
  static Type invalid() { return nullptr; }
  static void close(Type memory) { CoTaskMemFree(memory); }
};
template <typename Pointer>
using CoTaskMemOwner = UniqueOwner<CoTaskMemTraits<Pointer>>;

// One reference to a COM object.
template <typename Interface>
struct ComTraits {
  using Type = Interface*;
  static Type invalid() { return nullptr; }
  static void close(Type object) { object->Release(); }
};
// A COM object's one reference, through which its members are called.
template <typename Interface>
class ComOwner : public UniqueOwner<ComTraits<Interface>> {
 public:
  using UniqueOwner<ComTraits<Interface>>::UniqueOwner;
  // The members of the interface held.
  Interface* operator->() const { return this->get(); }
};

// COM initialised on this thread for the guard's lifetime: a successful CoInitializeEx is
// balanced by CoUninitialize. Declared before the COM objects it serves, so that they are
// released before COM is uninitialised.
struct ComInitialization {
  HRESULT result;
  explicit ComInitialization(DWORD model) : result(CoInitializeEx(nullptr, model)) {}
  ComInitialization(const ComInitialization&) = delete;
  ComInitialization& operator=(const ComInitialization&) = delete;
  ~ComInitialization() {
    if (SUCCEEDED(result)) CoUninitialize();
  }
};

}  // namespace flogscan::platform
