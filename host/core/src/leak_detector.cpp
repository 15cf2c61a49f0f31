#include "quorl/leak_detector.h"

#include <cstdlib>
#include <map>
#include <mutex>

namespace quorl {

namespace {
// Never destroyed: detectors that are statics of other libraries and programs still count down
// in it when they are destroyed at exit, which may come after this function's statics are gone.
std::map<std::string, long long>& counts() {
  static auto* c = new std::map<std::string, long long>;
  return *c;
}
// Components are made and destroyed on several threads at once (a process running several
// pipelines), and a class's detector is a static they share: one lock guards every detector and
// the counts. Components are made once per run, so it is rarely taken.
std::mutex& countsLock() {
  static auto* m = new std::mutex;
  return *m;
}
int g_failAllocations = 0;
}  // namespace

LeakDetector::LeakDetector(const char* name, bool) : name_(name ? name : "") {}

LeakDetector::~LeakDetector() {
  std::lock_guard<std::mutex> lock(countsLock());
  for (auto& [p, n] : instances_) --counts()[n];
}

void LeakDetector::SetName(const char* name) { name_ = name ? name : ""; }

void LeakDetector::Add(const void* instance, const char* leakName) {
  std::string n = leakName ? leakName : name_;
  std::lock_guard<std::mutex> lock(countsLock());
  auto [it, added] = instances_.emplace(instance, n);
  if (added) ++counts()[n];
}

void LeakDetector::Sub(const void* instance) {
  std::lock_guard<std::mutex> lock(countsLock());
  auto it = instances_.find(instance);
  if (it == instances_.end()) return;
  --counts()[it->second];
  instances_.erase(it);
}

long long LeakDetector::liveCount(const char* leakName) {
  std::lock_guard<std::mutex> lock(countsLock());
  auto it = counts().find(leakName ? leakName : "");
  return it == counts().end() ? 0 : it->second;
}

long long LeakDetector::totalLive() {
  std::lock_guard<std::mutex> lock(countsLock());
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
