#pragma once
// Free lists for the host's small objects (values, properties, records): a record with a dozen
// properties makes dozens of them, and reusing their memory per thread keeps that cheap.

#include <cstddef>
#include <type_traits>

namespace quorl {

struct SmallObjectPool {
  static void* allocate(std::size_t size);
  static void release(void* p, std::size_t size) noexcept;
};

/// A standard allocator over the pool, for the short texts and lists every record holds.
template <class T>
struct PoolAllocator {
  using value_type = T;
  using is_always_equal = std::true_type;
  PoolAllocator() noexcept = default;
  template <class U>
  PoolAllocator(const PoolAllocator<U>&) noexcept {}  // NOLINT
  T* allocate(std::size_t n) { return static_cast<T*>(SmallObjectPool::allocate(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { SmallObjectPool::release(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const PoolAllocator<U>&) const noexcept {
    return true;
  }
  template <class U>
  bool operator!=(const PoolAllocator<U>&) const noexcept {
    return false;
  }
};

}  // namespace quorl
