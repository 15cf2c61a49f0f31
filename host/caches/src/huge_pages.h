#pragma once
// Advice to the kernel about memory that large tables and buffers are about to fill.

#include <cstddef>

namespace quorl::caches {

/// Asks the kernel to back the whole 2 MiB pages inside [p, p + bytes) with huge pages: random
/// probes over tables of many megabytes otherwise miss the address translation cache as well, and
/// a large buffer filled once takes few page faults. Must come before the memory is first written
/// to take effect at once.
void adviseHugePages(const void* p, std::size_t bytes) noexcept;

}  // namespace quorl::caches
