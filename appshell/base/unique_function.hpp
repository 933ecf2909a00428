#pragma once
// A move-only callable, so tasks can own move-only state (a whole page call, a child).
#include <memory>
#include <type_traits>
#include <utility>

namespace appshell {

template <class Sig>
class UniqueFunction;

template <class R, class... Args>
class UniqueFunction<R(Args...)> {
 public:
  UniqueFunction() = default;
  template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, UniqueFunction>>>
  UniqueFunction(F&& f)  // NOLINT(implicit)
      : impl_(std::make_unique<Impl<std::decay_t<F>>>(std::forward<F>(f))) {}

  explicit operator bool() const { return impl_ != nullptr; }
  R operator()(Args... args) { return impl_->call(std::forward<Args>(args)...); }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual R call(Args... args) = 0;
  };
  template <class F>
  struct Impl final : Base {
    explicit Impl(F f) : fn(std::move(f)) {}
    R call(Args... args) override { return fn(std::forward<Args>(args)...); }
    F fn;
  };
  std::unique_ptr<Base> impl_;
};

// Wraps `fn` so that it runs exactly once: when the wrapper is called, or else when the last
// holder drops it uncalled (a task the main loop never ran, a window gone). For notices that a
// waiting thread must get whatever becomes of the work.
inline UniqueFunction<void()> run_once_or_on_drop(UniqueFunction<void()> fn) {
  struct Guard {
    UniqueFunction<void()> fn;
    explicit Guard(UniqueFunction<void()> f) : fn(std::move(f)) {}
    Guard(Guard&&) = default;
    Guard& operator=(Guard&&) = delete;
    ~Guard() { run(); }
    void run() {
      if (auto f = std::move(fn)) f();
    }
  };
  return [guard = Guard(std::move(fn))]() mutable { guard.run(); };
}

}  // namespace appshell
