#include "quorl/small_object_pool.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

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
// Each chunk starts with the pool that owns it, so that a block freed on another thread (an
// object made on a worker and released by the caller) goes back to its own pool instead of
// piling up in the freeing thread's lists while the worker keeps asking for new chunks.
constexpr std::size_t kChunkHeader = 64;

struct FreeBlock {
  FreeBlock* next;
};

struct ThreadPool {
  FreeBlock* free[kClasses] = {};
  char* chunk = nullptr;
  std::size_t left = 0;
  // Blocks freed by other threads, taken back when the free list of their class runs dry.
  std::atomic<FreeBlock*> remote[kClasses] = {};
};

struct ChunkHeader {
  ThreadPool* owner;
};

// Pools outlive their threads: blocks of an ended thread may still be freed by others. A new
// thread takes over a pool left by an ended one, so the pools are as many as the threads that
// run at one time.
struct Orphans {
  std::mutex mutex;
  std::vector<ThreadPool*> pools;
};
Orphans& orphans() {
  static Orphans* o = new Orphans;  // never destroyed: threads may end during the process's exit
  return *o;
}

ThreadPool* adoptPool() {
  Orphans& o = orphans();
  {
    std::lock_guard<std::mutex> lock(o.mutex);
    if (!o.pools.empty()) {
      ThreadPool* p = o.pools.back();
      o.pools.pop_back();
      return p;
    }
  }
  return new ThreadPool;
}

// Initial-exec: the pool is reached on every allocation, so it must not cost a TLS lookup call.
__attribute__((tls_model("initial-exec"))) thread_local ThreadPool* t_pool = nullptr;

struct PoolRelease {
  ~PoolRelease() {
    if (!t_pool) return;
    Orphans& o = orphans();
    std::lock_guard<std::mutex> lock(o.mutex);
    o.pools.push_back(t_pool);
    t_pool = nullptr;
  }
};
thread_local PoolRelease t_release;

ThreadPool& pool() {
  if (ThreadPool* p = t_pool) return *p;
  t_pool = adoptPool();
  (void)&t_release;  // registers the hand-back at the thread's end
  return *t_pool;
}

std::size_t classOf(std::size_t size) { return (size + kGranule - 1) / kGranule - 1; }

ThreadPool* ownerOf(void* p) {
  const auto at = reinterpret_cast<std::uintptr_t>(p) & ~(std::uintptr_t{kChunk} - 1);
  return reinterpret_cast<ChunkHeader*>(at)->owner;
}

}  // namespace

void* SmallObjectPool::allocate(std::size_t size) {
  if (!kPooling || size == 0 || size > kGranule * kClasses) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    return p;
  }
  ThreadPool& pool = quorl::pool();
  std::size_t c = classOf(size);
  if (FreeBlock* b = pool.free[c]) {
    pool.free[c] = b->next;
    return b;
  }
  if (pool.remote[c].load(std::memory_order_relaxed)) {
    if (FreeBlock* b = pool.remote[c].exchange(nullptr, std::memory_order_acquire)) {
      pool.free[c] = b->next;
      return b;
    }
  }
  std::size_t bytes = (c + 1) * kGranule;
  if (pool.left < bytes) {
    // Chunks live as long as the process; their blocks circulate through the free lists.
    char* chunk = static_cast<char*>(std::aligned_alloc(kChunk, kChunk));
    if (!chunk) throw std::bad_alloc();
    reinterpret_cast<ChunkHeader*>(chunk)->owner = &pool;
    pool.chunk = chunk + kChunkHeader;
    pool.left = kChunk - kChunkHeader;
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
  std::size_t c = classOf(size);
  auto* b = static_cast<FreeBlock*>(p);
  ThreadPool* owner = ownerOf(p);
  if (owner == t_pool) {
    b->next = owner->free[c];
    owner->free[c] = b;
    return;
  }
  // Another thread's block: onto its pool's list for blocks freed elsewhere.
  FreeBlock* head = owner->remote[c].load(std::memory_order_relaxed);
  do {
    b->next = head;
  } while (
      !owner->remote[c].compare_exchange_weak(head, b, std::memory_order_release, std::memory_order_relaxed));
}

}  // namespace quorl
