#pragma once
// COM ownership for the files of this folder: one reference held and released on every
// path, and the calling thread's apartment for the length of a scope.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <objbase.h>

#include <utility>

namespace orvelle::os::win {

// Owns one reference to a COM object.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  explicit ComPtr(T* object) : object_(object) {}
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) reset(std::exchange(other.object_, nullptr));
    return *this;
  }
  ~ComPtr() { reset(); }

  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // For an out-parameter: drops what was held first.
  T** put() {
    reset();
    return &object_;
  }
  void reset(T* object = nullptr) {
    if (object_ != nullptr) object_->Release();
    object_ = object;
  }

 private:
  T* object_ = nullptr;
};

// A single-threaded apartment for the calling thread, as the shell's objects want. A thread
// that already has one of the other kind keeps it (RPC_E_CHANGED_MODE), and then nothing is
// undone at the end.
class ComApartment {
 public:
  ComApartment() : result_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComApartment() {
    if (SUCCEEDED(result_)) ::CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

}  // namespace orvelle::os::win
