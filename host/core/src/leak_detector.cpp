#include "quorl/leak_detector.h"

#include <cstdlib>
#include <map>

namespace quorl {

namespace {
// Never destroyed: detectors that are statics of other libraries and programs still count down
// in it when they are destroyed at exit, which may come after this function's statics are gone.
std::map<std::string, long long>& counts() {
  static auto* c = new std::map<std::string, long long>;
  return *c;
}
int g_failAllocations = 0;
}  // namespace

LeakDetector::LeakDetector(const char* name, bool) : name_(name ? name : "") {}

LeakDetector::~LeakDetector() {
  for (auto& [p, n] : instances_) --counts()[n];
}

void LeakDetector::SetName(const char* name) { name_ = name ? name : ""; }

void LeakDetector::Add(const void* instance, const char* leakName) {
  std::string n = leakName ? leakName : name_;
  auto [it, added] = instances_.emplace(instance, n);
  if (added) ++counts()[n];
}

void LeakDetector::Sub(const void* instance) {
  auto it = instances_.find(instance);
  if (it == instances_.end()) return;
  --counts()[it->second];
  instances_.erase(it);
}

long long LeakDetector::liveCount(const char* leakName) {
  auto it = counts().find(leakName ? leakName : "");
  return it == counts().end() ? 0 : it->second;
}

long long LeakDetector::totalLive() {
  long long t = 0;
  for (auto& [n, c] : counts()) t += c;
  return t;
}

void* AllocBase::_alloc(std::size_t size) {
  if (g_failAllocations > 0) {
    --g_failAllocations;
    return nullptr;
  }
  return std::malloc(size ? size : 1);
}

void AllocBase::_free(void* p) { std::free(p); }

void AllocBase::failNextAllocations(int n) { g_failAllocations = n; }

}  // namespace quorl
