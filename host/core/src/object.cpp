#include "quorl/object.h"

#include <atomic>
#include <map>
#include <string>

#include "quorl/ptr.h"

namespace quorl {

namespace {
// Objects are made and released on worker threads too.
std::atomic<long long> g_liveObjects{0};

std::map<std::string, Class*>& registry() {
  static std::map<std::string, Class*> r;
  return r;
}

ClassResolver& resolver() {
  static ClassResolver r;
  return r;
}
}  // namespace

void throwNullDereference() { throw Exception(u"Cannot dereference a NULL pointer"); }

const ClassTag& Object::classTag() {
  static const ClassTagDecl tag("quorl.Object");
  return tag;
}

void* Object::_SeekClassIdentity(const ClassTag& tag) { return tag == Object::classTag() ? this : nullptr; }

CountedObject::CountedObject() noexcept { g_liveObjects.fetch_add(1, std::memory_order_relaxed); }
CountedObject::CountedObject(const CountedObject&) noexcept : Object() {
  g_liveObjects.fetch_add(1, std::memory_order_relaxed);
}
CountedObject::~CountedObject() { g_liveObjects.fetch_sub(1, std::memory_order_relaxed); }
long long CountedObject::liveObjects() noexcept { return g_liveObjects.load(std::memory_order_relaxed); }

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

void setClassResolver(ClassResolver r) { resolver() = std::move(r); }

}  // namespace quorl
