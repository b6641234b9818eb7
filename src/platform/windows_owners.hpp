// The owners of the Windows platform files: each handle, COM object and system allocation
// is held by a small move-only owner, so each early return releases what was acquired so far.
// Also the one place that includes the system headers, with the wide-character interface on.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif

#include <windows.h>
// These need the declarations of <windows.h> before them.
#include <shellapi.h>
#include <shobjidl.h>

#include <utility>

namespace flogscan::platform {

// Closes a kernel handle; INVALID_HANDLE_VALUE and null mean none.
struct HandleOwner {
  HANDLE handle = INVALID_HANDLE_VALUE;
  HandleOwner() = default;
  explicit HandleOwner(HANDLE h) : handle(h) {}
  HandleOwner(HandleOwner&& other) noexcept : handle(std::exchange(other.handle, nullptr)) {}
  HandleOwner& operator=(HandleOwner&&) = delete;
  HandleOwner(const HandleOwner&) = delete;
  HandleOwner& operator=(const HandleOwner&) = delete;
  ~HandleOwner() {
    if (handle != INVALID_HANDLE_VALUE && handle != nullptr) CloseHandle(handle);
  }
  bool valid() const { return handle != INVALID_HANDLE_VALUE && handle != nullptr; }
};

// Ends a directory search begun by FindFirstFileW.
struct FindOwner {
  HANDLE handle = INVALID_HANDLE_VALUE;
  explicit FindOwner(HANDLE h) : handle(h) {}
  FindOwner(const FindOwner&) = delete;
  FindOwner& operator=(const FindOwner&) = delete;
  ~FindOwner() {
    if (handle != INVALID_HANDLE_VALUE) FindClose(handle);
  }
};

// Frees memory the system handed out with LocalAlloc.
struct LocalOwner {
  void* memory = nullptr;
  LocalOwner() = default;
  LocalOwner(const LocalOwner&) = delete;
  LocalOwner& operator=(const LocalOwner&) = delete;
  ~LocalOwner() {
    if (memory != nullptr) LocalFree(static_cast<HLOCAL>(memory));
  }
};

// Releases one reference to a COM object.
template <typename Interface>
struct ComOwner {
  Interface* object = nullptr;
  ComOwner() = default;
  ComOwner(ComOwner&& other) noexcept : object(std::exchange(other.object, nullptr)) {}
  ComOwner& operator=(ComOwner&&) = delete;
  ComOwner(const ComOwner&) = delete;
  ComOwner& operator=(const ComOwner&) = delete;
  ~ComOwner() {
    if (object != nullptr) object->Release();
  }
  Interface* operator->() const { return object; }
};

// Frees a text that COM allocated with CoTaskMemAlloc.
struct CoTaskTextOwner {
  wchar_t* text = nullptr;
  CoTaskTextOwner() = default;
  CoTaskTextOwner(const CoTaskTextOwner&) = delete;
  CoTaskTextOwner& operator=(const CoTaskTextOwner&) = delete;
  ~CoTaskTextOwner() { CoTaskMemFree(text); }
};

// Balances a successful CoInitializeEx on this thread; declared before the COM objects it
// serves, so that they are released before COM is uninitialised.
struct ComApartment {
  bool initialised = false;
  ComApartment() = default;
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment() {
    if (initialised) CoUninitialize();
  }
};

}  // namespace flogscan::platform
