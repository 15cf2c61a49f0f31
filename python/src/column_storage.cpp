#include "column_storage.h"

#include <sys/mman.h>

#include <cstdint>

namespace dravelin::py {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Address space only: pages are backed when touched. 64-bit processes have room for thousands.
constexpr std::size_t kReservation = std::size_t{8} << 30;

std::size_t roundUp(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// bytes of address space aligned to a huge page, so that the kernel can back it with huge pages.
void* mapAligned(std::size_t bytes) noexcept {
  const std::size_t span = bytes + kHugePage;
  void* m = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (m == MAP_FAILED) return nullptr;
  const auto base = reinterpret_cast<std::uintptr_t>(m);
  const std::uintptr_t aligned = roundUp(base, kHugePage);
  if (aligned > base) munmap(m, aligned - base);
  const std::uintptr_t end = aligned + bytes;
  if (end < base + span) munmap(reinterpret_cast<void*>(end), base + span - end);
  void* p = reinterpret_cast<void*>(aligned);
  madvise(p, bytes, MADV_HUGEPAGE);  // a hint: without huge pages it works the same
  return p;
}

}  // namespace

void* reserveStorage(std::size_t bytes, std::size_t* reserved) noexcept {
  const std::size_t size = bytes > kReservation / 2 ? roundUp(2 * bytes, kHugePage) : kReservation;
  void* p = mapAligned(size);
  if (p) *reserved = size;
  return p;
}

void* growStorage(void* p, std::size_t reserved, std::size_t bytes, std::size_t* newReserved) noexcept {
  if (bytes <= reserved) {
    *newReserved = reserved;
    return p;
  }
  const std::size_t size = roundUp(2 * bytes, kHugePage);
  // Moving keeps the pages' contents without copying them.
  void* q = mremap(p, reserved, size, MREMAP_MAYMOVE);
  if (q == MAP_FAILED) return nullptr;
  madvise(q, size, MADV_HUGEPAGE);
  *newReserved = size;
  return q;
}

std::size_t trimStorage(void* p, std::size_t reserved, std::size_t used) noexcept {
  const std::size_t keep = roundUp(used ? used : 1, kHugePage);
  if (keep >= reserved) return reserved;
  if (munmap(static_cast<char*>(p) + keep, reserved - keep) != 0) return reserved;
  return keep;
}

void releaseStorage(void* p, std::size_t reserved) noexcept {
  if (p) munmap(p, reserved);
}

}  // namespace dravelin::py
