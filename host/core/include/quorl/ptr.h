#pragma once
// Counted pointer: storing adds a reference, replacing or clearing releases the old object, and
// dereferencing an empty pointer throws.

#include <utility>

#include "quorl/exception.h"

namespace quorl {

[[noreturn]] void throwNullDereference();

template <class T>
class Ptr {
 public:
  Ptr() noexcept = default;
  Ptr(std::nullptr_t) noexcept {}  // NOLINT
  Ptr(T* p) noexcept : p_(p) {
    if (p_) p_->addRef();
  }  // NOLINT: implicit like a raw pointer
  Ptr(const Ptr& o) noexcept : Ptr(o.p_) {}
  Ptr(Ptr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class U>
  Ptr(const Ptr<U>& o) noexcept : Ptr(static_cast<T*>(o.get())) {}  // NOLINT
  ~Ptr() { reset(); }

  Ptr& operator=(const Ptr& o) { return *this = o.p_; }
  Ptr& operator=(Ptr&& o) noexcept {
    if (this != &o) {
      reset();
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }
  Ptr& operator=(T* p) {
    if (p) p->addRef();
    T* old = std::exchange(p_, p);
    if (old) old->release();
    return *this;
  }
  void reset() {
    if (T* old = std::exchange(p_, nullptr)) old->release();
  }
  /// Takes over a reference the caller already holds.
  void attach(T* p) {
    reset();
    p_ = p;
  }
  /// Gives up the reference without releasing it.
  T* detach() noexcept { return std::exchange(p_, nullptr); }

  T* get() const noexcept { return p_; }
  T* operator->() const {
    if (!p_) throwNullDereference();
    return p_;
  }
  T& operator*() const {
    if (!p_) throwNullDereference();
    return *p_;
  }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  bool operator!() const noexcept { return p_ == nullptr; }
  friend bool operator==(const Ptr& a, const Ptr& b) noexcept { return a.p_ == b.p_; }
  friend bool operator==(const Ptr& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

 private:
  T* p_ = nullptr;
};

/// Makes a counted object and holds it.
template <class T, class... A>
Ptr<T> make(A&&... args) {
  return Ptr<T>(new T(std::forward<A>(args)...));
}

}  // namespace quorl
