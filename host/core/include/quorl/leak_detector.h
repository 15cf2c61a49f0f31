#pragma once
// Counts live instances per name, so tests can prove that components free what they make.

#include <cstddef>
#include <string>
#include <unordered_map>

namespace quorl {

class LeakDetector {
 public:
  explicit LeakDetector(const char* name = nullptr, bool flag = false);
  LeakDetector(const LeakDetector&) = delete;
  LeakDetector& operator=(const LeakDetector&) = delete;
  ~LeakDetector();

  void SetName(const char* name);
  const std::string& name() const noexcept { return name_; }
  /// Records a live instance under a leak name.
  void Add(const void* instance, const char* leakName);
  /// Forgets an instance recorded with Add.
  void Sub(const void* instance);
  std::size_t live() const noexcept { return instances_.size(); }

  /// Live instances under a leak name, over every detector of the process.
  static long long liveCount(const char* leakName);
  /// Live instances over every name.
  static long long totalLive();

 private:
  std::string name_;
  std::unordered_map<const void*, std::string> instances_;
};

/// The host allocator components come from.
struct AllocBase {
  static void* _alloc(std::size_t size);
  static void _free(void* p);
  /// Makes the next n allocations fail (answer null); for tests of allocation failure.
  static void failNextAllocations(int n);
};

}  // namespace quorl
