#pragma once
// Free lists for the host's small objects (values, properties, records): a record with a dozen
// properties makes dozens of them, and reusing their memory per thread keeps that cheap.

#include <cstddef>

namespace quorl {

struct SmallObjectPool {
  static void* allocate(std::size_t size);
  static void release(void* p, std::size_t size) noexcept;
};

}  // namespace quorl
