#include "quorl/small_object_pool.h"

#include <cstdlib>
#include <new>

namespace quorl {

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPooling = false;  // the sanitizer must see every free to find use after free
#else
constexpr bool kPooling = true;
#endif

constexpr std::size_t kGranule = 16;
constexpr std::size_t kClasses = 16;  // objects up to 256 bytes are pooled
constexpr std::size_t kChunk = 64 * 1024;

struct FreeBlock {
  FreeBlock* next;
};

struct ThreadPool {
  FreeBlock* free[kClasses] = {};
  char* chunk = nullptr;
  std::size_t left = 0;
};

// Initial-exec: the pool is reached on every allocation, so it must not cost a TLS lookup call.
__attribute__((tls_model("initial-exec"))) thread_local ThreadPool t_pool;

std::size_t classOf(std::size_t size) { return (size + kGranule - 1) / kGranule - 1; }

}  // namespace

void* SmallObjectPool::allocate(std::size_t size) {
  if (!kPooling || size == 0 || size > kGranule * kClasses) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    return p;
  }
  ThreadPool& pool = t_pool;
  std::size_t c = classOf(size);
  if (FreeBlock* b = pool.free[c]) {
    pool.free[c] = b->next;
    return b;
  }
  std::size_t bytes = (c + 1) * kGranule;
  if (pool.left < bytes) {
    // Chunks live as long as the process; their blocks circulate through the free lists.
    pool.chunk = static_cast<char*>(std::malloc(kChunk));
    if (!pool.chunk) throw std::bad_alloc();
    pool.left = kChunk;
  }
  void* p = pool.chunk;
  pool.chunk += bytes;
  pool.left -= bytes;
  return p;
}

void SmallObjectPool::release(void* p, std::size_t size) noexcept {
  if (!p) return;
  if (!kPooling || size == 0 || size > kGranule * kClasses) {
    std::free(p);
    return;
  }
  ThreadPool& pool = t_pool;
  std::size_t c = classOf(size);
  auto* b = static_cast<FreeBlock*>(p);
  b->next = pool.free[c];
  pool.free[c] = b;
}

}  // namespace quorl
