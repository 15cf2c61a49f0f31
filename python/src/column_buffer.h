#pragma once
// A growable array of plain values: held with malloc while small, in a reservation of address
// space once large (column_storage.h), and handed to numpy as it is, freed by the array's owner.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "column_storage.h"

namespace dravelin::py {

/// An array's storage given up by ColumnBuffer::release: malloc'd when reserved is 0.
struct BufferStorage {
  void* data = nullptr;
  std::size_t reserved = 0;
  static void free(void* data, std::size_t reserved) noexcept {
    if (reserved)
      releaseStorage(data, reserved);
    else
      std::free(data);
  }
};

template <class T>
class ColumnBuffer {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  ColumnBuffer() = default;
  ColumnBuffer(const ColumnBuffer&) = delete;
  ColumnBuffer& operator=(const ColumnBuffer&) = delete;
  ColumnBuffer(ColumnBuffer&& o) noexcept
      : p_(std::exchange(o.p_, nullptr)),
        n_(std::exchange(o.n_, 0)),
        cap_(std::exchange(o.cap_, 0)),
        reserved_(std::exchange(o.reserved_, 0)) {}
  ColumnBuffer& operator=(ColumnBuffer&& o) noexcept {
    if (this != &o) {
      BufferStorage::free(p_, reserved_);
      p_ = std::exchange(o.p_, nullptr);
      n_ = std::exchange(o.n_, 0);
      cap_ = std::exchange(o.cap_, 0);
      reserved_ = std::exchange(o.reserved_, 0);
    }
    return *this;
  }
  ~ColumnBuffer() { BufferStorage::free(p_, reserved_); }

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
  /// Replaces the contents by a copy of [first, first + n), written past the caches (see
  /// streamBytes).
  void assignStreamed(const T* first, std::size_t n) {
    n_ = 0;
    appendStreamed(first, n);
  }
  /// Appends a copy of [first, first + n), written past the caches.
  void appendStreamed(const T* first, std::size_t n) {
    reserve(n_ + n);
    streamBytes(reinterpret_cast<char*>(p_ + n_), reinterpret_cast<const char*>(first), n * sizeof(T));
    n_ += n;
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
    if (c * sizeof(T) >= kReserveFrom && reserveLarge(c * sizeof(T))) return;
    void* q = std::realloc(p_, c * sizeof(T));
    if (!q) throw std::bad_alloc();
    p_ = static_cast<T*>(q);
    cap_ = c;
  }
  /// Gives up the storage, fitted to the size (free it with BufferStorage::free).
  BufferStorage release() noexcept {
    BufferStorage out;
    if (reserved_) {
      out.reserved = trimStorage(p_, reserved_, n_ * sizeof(T));
    } else if (n_ && n_ < cap_) {
      if (void* q = std::realloc(p_, n_ * sizeof(T))) p_ = static_cast<T*>(q);
    }
    out.data = std::exchange(p_, nullptr);
    n_ = cap_ = reserved_ = 0;
    return out;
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

  // Copies with stores that bypass the caches, for memory that another thread reads next: the
  // copy neither evicts the writer's own working set nor waits for the lines held in the
  // reader's cache. The stores are fenced before the caller publishes the copy.
  static void streamBytes(char* d, const char* s, std::size_t b) noexcept {
#if defined(__SSE2__)
    if (b >= 256) {
      const std::size_t head = (16 - reinterpret_cast<std::uintptr_t>(d) % 16) % 16;
      std::memcpy(d, s, head);
      d += head;
      s += head;
      b -= head;
      std::size_t k = 0;
      for (; k + 64 <= b; k += 64) {
        const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k));
        const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k + 16));
        const __m128i a2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k + 32));
        const __m128i a3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + k), a0);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + k + 16), a1);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + k + 32), a2);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + k + 48), a3);
      }
      for (; k + 16 <= b; k += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + k),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k)));
      std::memcpy(d + k, s + k, b - k);
      _mm_sfence();
      return;
    }
#endif
    if (b) std::memcpy(d, s, b);
  }

  // Moves to (or grows) a reservation of at least bytes; false when the system refuses one.
  bool reserveLarge(std::size_t bytes) noexcept {
    std::size_t size = 0;
    if (reserved_) {
      void* q = growStorage(p_, reserved_, bytes, &size);
      if (!q) return false;
      p_ = static_cast<T*>(q);
    } else {
      void* q = reserveStorage(bytes, &size);
      if (!q) return false;
      if (n_) std::memcpy(q, static_cast<const void*>(p_), n_ * sizeof(T));
      std::free(p_);
      p_ = static_cast<T*>(q);
    }
    reserved_ = size;
    cap_ = size / sizeof(T);
    return true;
  }

  T* p_ = nullptr;
  std::size_t n_ = 0, cap_ = 0;
  std::size_t reserved_ = 0;  // bytes reserved, when the storage is a reservation
};

}  // namespace dravelin::py
