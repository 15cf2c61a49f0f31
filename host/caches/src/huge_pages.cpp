/*
 * Advises the kernel to use huge pages for the whole 2 MiB blocks within a range; a refusal is
 * ignored.
 */
#include "huge_pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace quorl::caches {

void adviseHugePages(const void* p, std::size_t bytes) noexcept {
#if defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (!p || bytes < kHuge) return;
  // Start rounds up, end down: 3 MiB from address 1 MiB gives 2 to 4 MiB.
  const auto begin = (reinterpret_cast<std::uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kHuge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

}  // namespace quorl::caches
