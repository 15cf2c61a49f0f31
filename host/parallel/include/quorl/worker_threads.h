#pragma once
// How many threads a component is to use, from what the host grants it (HostSettings::threads).

namespace quorl::parallel {

/// The processors this process may run on (its affinity mask, which a container's or taskset's
/// limit narrows), not the machine's count; at least 1.
unsigned processorsOfThisProcess() noexcept;

/// The threads a component uses for the host's grant: `granted`, or when it is 0 the processors
/// this process may run on. 1 means the serial path: no thread beside the caller's.
unsigned threadsFor(unsigned granted) noexcept;

/// The worker threads beside the caller's for the host's grant: threadsFor(granted) - 1, the
/// caller's thread being one of the threads granted.
inline int workersFor(unsigned granted) noexcept { return static_cast<int>(threadsFor(granted)) - 1; }

}  // namespace quorl::parallel
