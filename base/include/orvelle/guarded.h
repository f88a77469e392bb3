#pragma once
// A value with its own lock. Access is only through a lock: `with` for a short
// section, `lock` where the caller must hold it across several steps.
#include <mutex>
#include <utility>

namespace orvelle {

template <class T>
class Guarded {
 public:
  class Locked {
   public:
    explicit Locked(Guarded& owner) : lock_(owner.mutex_), value_(&owner.value_) {}
    T& operator*() { return *value_; }
    T* operator->() { return value_; }

   private:
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  Guarded() = default;
  explicit Guarded(T initial) : value_(std::move(initial)) {}

  Locked lock() { return Locked(*this); }

  template <class F>
  decltype(auto) with(F&& f) {
    std::lock_guard guard(mutex_);
    return std::forward<F>(f)(value_);
  }

  T get() {
    std::lock_guard guard(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard guard(mutex_);
    value_ = std::move(value);
  }

 private:
  std::mutex mutex_;
  T value_{};
};

}  // namespace orvelle
