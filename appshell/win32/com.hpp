#pragma once
// The little of COM the web view needs: an owning interface pointer, and handlers the runtime
// calls back (each a counted object whose Invoke runs a function of ours). Windows build only.
#include <unknwn.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <utility>

#include "appshell/base/unique_function.hpp"

namespace appshell::win32 {

// Owns one reference to an interface.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  // Takes over a reference the caller owns.
  static ComPtr adopt(T* p) {
    ComPtr owned;
    owned.p_ = p;
    return owned;
  }
  // Adds a reference of its own to one it was lent.
  static ComPtr share(T* p) {
    if (p) p->AddRef();
    return adopt(p);
  }
  ComPtr(const ComPtr& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComPtr() { reset(); }

  void reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Where a call that hands out a reference writes it; what was held is released first.
  T** put() {
    reset();
    return &p_;
  }
  // The same object as another interface; empty when it has none.
  template <class U>
  ComPtr<U> query(const IID& iid) const {
    ComPtr<U> other;
    if (p_ && FAILED(p_->QueryInterface(iid, reinterpret_cast<void**>(other.put())))) other.reset();
    return other;
  }

 private:
  T* p_ = nullptr;
};

namespace detail {

template <class Interface, class... Args>
class Handler final : public Interface {
 public:
  Handler(const IID& iid, UniqueFunction<HRESULT(Args...)> body)
      : iid_(iid), body_(std::move(body)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return body_(args...); }

 private:
  std::atomic<ULONG> refs_{1};
  IID iid_;
  UniqueFunction<HRESULT(Args...)> body_;
};

// The handler type of an interface, from the arguments of its Invoke (the calling convention
// is the only one there is on x64).
template <class Interface, class Invoke = decltype(&Interface::Invoke)>
struct HandlerOf;
template <class Interface, class... Args>
struct HandlerOf<Interface, HRESULT (Interface::*)(Args...)> {
  using Type = Handler<Interface, Args...>;
  using Body = UniqueFunction<HRESULT(Args...)>;
};

}  // namespace detail

// A handler of `Interface` (IID `iid`) whose Invoke runs `body`.
template <class Interface>
ComPtr<Interface> make_handler(const IID& iid, typename detail::HandlerOf<Interface>::Body body) {
  auto handler =
      std::make_unique<typename detail::HandlerOf<Interface>::Type>(iid, std::move(body));
  return ComPtr<Interface>::adopt(handler.release());
}

// An HRESULT as the program reports it: its hexadecimal code and the system's message.
std::string hresult_text(HRESULT hr);

// A text the runtime handed out (a CoTaskMemAlloc'd LPWSTR), in UTF-8; freed here.
std::string take_runtime_text(LPWSTR text);

}  // namespace appshell::win32
