#pragma once
// A growable array of plain values held with malloc and realloc: a large array grows by
// remapping its pages rather than copying them, and the finished array is handed to numpy as it
// is, freed by the array's owner.

#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace dravelin::py {

template <class T>
class ColumnBuffer {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  ColumnBuffer() = default;
  ColumnBuffer(const ColumnBuffer&) = delete;
  ColumnBuffer& operator=(const ColumnBuffer&) = delete;
  ColumnBuffer(ColumnBuffer&& o) noexcept
      : p_(std::exchange(o.p_, nullptr)), n_(std::exchange(o.n_, 0)), cap_(std::exchange(o.cap_, 0)) {}
  ColumnBuffer& operator=(ColumnBuffer&& o) noexcept {
    if (this != &o) {
      std::free(p_);
      p_ = std::exchange(o.p_, nullptr);
      n_ = std::exchange(o.n_, 0);
      cap_ = std::exchange(o.cap_, 0);
    }
    return *this;
  }
  ~ColumnBuffer() { std::free(p_); }

  std::size_t size() const noexcept { return n_; }
  bool empty() const noexcept { return n_ == 0; }
  T* data() noexcept { return p_; }
  const T* data() const noexcept { return p_; }
  T* end() noexcept { return p_ + n_; }
  T& operator[](std::size_t i) noexcept { return p_[i]; }
  const T& operator[](std::size_t i) const noexcept { return p_[i]; }

  /// Empties it, keeping its storage for reuse.
  void clear() noexcept { n_ = 0; }
  // Inlined: the caller's thread appends a cell per value, in a loop too large to inline it.
  [[gnu::always_inline]] void push_back(T v) {
    if (n_ == cap_) [[unlikely]]
      reserve(n_ + 1);
    p_[n_++] = v;
  }
  /// Appends [first, last); pos must be end().
  [[gnu::always_inline]] void insert(T*, const T* first, const T* last) {
    std::size_t k = static_cast<std::size_t>(last - first);
    if (n_ + k > cap_) [[unlikely]]
      reserve(n_ + k);
    copyBytes(reinterpret_cast<char*>(p_ + n_), reinterpret_cast<const char*>(first), k * sizeof(T));
    n_ += k;
  }
  void assign(std::size_t n, T v) {
    n_ = 0;
    reserve(n);
    for (std::size_t i = 0; i < n; ++i) p_[i] = v;
    n_ = n;
  }
  /// New elements are zero bytes.
  void resize(std::size_t n) {
    reserve(n);
    if (n > n_) std::memset(static_cast<void*>(p_ + n_), 0, (n - n_) * sizeof(T));
    n_ = n;
  }
  [[gnu::noinline]] void reserve(std::size_t n) {
    if (n <= cap_) return;
    std::size_t c = cap_ ? cap_ * 2 : 256;
    while (c < n) c *= 2;
    void* q = std::realloc(p_, c * sizeof(T));
    if (!q) throw std::bad_alloc();
    p_ = static_cast<T*>(q);
    cap_ = c;
  }
  /// Gives up the storage (fitted to the size; free it with std::free).
  T* release() noexcept {
    if (n_ && n_ < cap_) {
      if (void* q = std::realloc(p_, n_ * sizeof(T))) p_ = static_cast<T*>(q);
    }
    n_ = cap_ = 0;
    return std::exchange(p_, nullptr);
  }

 private:
  // Short runs (most texts of a table) as two overlapping copies of a fixed size, without a call.
  static void copyBytes(char* d, const char* s, std::size_t b) noexcept {
    if (b >= 8 && b <= 16) {
      std::memcpy(d, s, 8);
      std::memcpy(d + b - 8, s + b - 8, 8);
    } else if (b >= 4 && b < 8) {
      std::memcpy(d, s, 4);
      std::memcpy(d + b - 4, s + b - 4, 4);
    } else if (b > 16) {
      std::memcpy(d, s, b);
    } else {
      for (std::size_t j = 0; j < b; ++j) d[j] = s[j];
    }
  }

  T* p_ = nullptr;
  std::size_t n_ = 0, cap_ = 0;
};

}  // namespace dravelin::py
