#include "quorl/object.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "quorl/ptr.h"

namespace quorl {

namespace {
// Objects are made and released on worker threads too. Each thread counts in a counter of its
// own (on a cache line of its own, written by that thread only), so that making objects on many
// threads at once does not make one cache line travel between cores; the count is their sum.
struct alignas(64) LiveCount {
  std::atomic<long long> n{0};
};
struct LiveCounts {
  std::mutex mutex;
  std::vector<LiveCount*> threads;
  std::atomic<long long> ended{0};  // counts of ended threads, and of objects released at a thread's end
};
LiveCounts& liveCounts() {
  static LiveCounts* c = new LiveCounts;  // never destroyed: objects may go during the process's exit
  return *c;
}
__attribute__((tls_model("initial-exec"))) thread_local LiveCount* t_live = nullptr;
__attribute__((tls_model("initial-exec"))) thread_local bool t_ended = false;
struct ThreadLiveCount {
  ~ThreadLiveCount() {
    if (!t_live) return;
    LiveCounts& c = liveCounts();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.ended.fetch_add(t_live->n.load(std::memory_order_relaxed), std::memory_order_relaxed);
    std::erase(c.threads, t_live);
    delete t_live;
    t_live = nullptr;
    t_ended = true;
  }
};
thread_local ThreadLiveCount t_liveOwner;

void countLive(long long delta) noexcept {
  LiveCount* mine = t_live;
  if (!mine) {
    if (t_ended) {
      liveCounts().ended.fetch_add(delta, std::memory_order_relaxed);
      return;
    }
    LiveCounts& c = liveCounts();
    try {
      mine = new LiveCount;
      std::lock_guard<std::mutex> lock(c.mutex);
      c.threads.push_back(mine);
    } catch (...) {
      delete mine;
      c.ended.fetch_add(delta, std::memory_order_relaxed);
      return;
    }
    t_live = mine;
    (void)&t_liveOwner;  // hands the count over at the thread's end
  }
  // Only this thread writes its counter: no read-modify-write is needed.
  mine->n.store(mine->n.load(std::memory_order_relaxed) + delta, std::memory_order_relaxed);
}

std::map<std::string, Class*>& registry() {
  static std::map<std::string, Class*> r;
  return r;
}

ClassResolver& resolver() {
  static ClassResolver r = nullptr;
  return r;
}
}  // namespace

void throwNullDereference() { throw Exception(u"Cannot dereference a NULL pointer"); }

const ClassTag& Object::classTag() {
  static const ClassTagDecl tag("quorl.Object");
  return tag;
}

void* Object::_SeekClassIdentity(const ClassTag& tag) { return tag == Object::classTag() ? this : nullptr; }

CountedObject::CountedObject() noexcept { countLive(1); }
CountedObject::CountedObject(const CountedObject&) noexcept : Object() { countLive(1); }
CountedObject::~CountedObject() { countLive(-1); }
long long CountedObject::liveObjects() noexcept {
  LiveCounts& c = liveCounts();
  std::lock_guard<std::mutex> lock(c.mutex);
  long long n = c.ended.load(std::memory_order_relaxed);
  for (const LiveCount* t : c.threads) n += t->n.load(std::memory_order_relaxed);
  return n;
}

const ClassTag& CountedObject::classTag() {
  static const ClassTagDecl tag("quorl.CountedObject");
  return tag;
}

void* CountedObject::_SeekClassIdentity(const ClassTag& tag) {
  if (tag == CountedObject::classTag()) return this;
  return Object::_SeekClassIdentity(tag);
}

const ClassTag& DynamicObject::classTag() {
  static const ClassTagDecl tag("quorl.DynamicObject");
  return tag;
}

void* DynamicObject::_SeekClassIdentity(const ClassTag& tag) {
  if (tag == DynamicObject::classTag()) return this;
  return CountedObject::_SeekClassIdentity(tag);
}

void Class::setClass(Class* cls) {
  const std::string name = getTag().text();
  if (cls) {
    registry()[name] = cls;
  } else {
    auto it = registry().find(name);
    if (it != registry().end() && it->second == this) registry().erase(it);
  }
}

Class* Class::find(const char* name) {
  if (!name) return nullptr;
  auto it = registry().find(name);
  return it == registry().end() ? nullptr : it->second;
}

Object* newInstance(const char* nameOrProgId) {
  if (Class* c = Class::find(nameOrProgId)) return c->createInstance();
  if (resolver()) return resolver()(nameOrProgId);
  return nullptr;
}

void setClassResolver(ClassResolver r) { resolver() = r; }

}  // namespace quorl
