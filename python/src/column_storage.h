#pragma once
// The storage of a column's array once it grows large. Worker threads grow many arrays at once
// while the caller's thread reads records; grown with realloc, each step maps, remaps or
// protects pages of the process, and every such change takes the process's memory map for
// writing, stalling the page faults of every other thread (the caller's and the readers'
// included). A large array instead reserves address space once, far more than it is likely to
// need, and grows inside it by touching pages, in huge pages where the system gives them.

#include <cstddef>

namespace dravelin::py {

/// Arrays of this many bytes or more move to a reservation.
constexpr std::size_t kReserveFrom = std::size_t{2} << 20;

/// A reservation of at least bytes (rounded up to whole huge pages), or null when the system
/// refuses one (the caller then goes on with malloc). *reserved receives its size.
void* reserveStorage(std::size_t bytes, std::size_t* reserved) noexcept;
/// Grows a reservation to at least bytes, moving it when it cannot grow in place; null (the old
/// one kept) when the system refuses.
void* growStorage(void* p, std::size_t reserved, std::size_t bytes, std::size_t* newReserved) noexcept;
/// Gives back the part of a reservation past its first used bytes (whole huge pages kept);
/// answers the size still reserved.
std::size_t trimStorage(void* p, std::size_t reserved, std::size_t used) noexcept;
void releaseStorage(void* p, std::size_t reserved) noexcept;

}  // namespace dravelin::py
