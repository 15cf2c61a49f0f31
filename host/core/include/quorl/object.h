#pragma once
// The host object model: class tags, objects with identity lookup, reference counting, class
// objects and the class registry through which objects are made by name.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "quorl/base_string.h"
#include "quorl/small_object_pool.h"

namespace quorl {

/// A class's identity: its name or ProgID. Tags compare by text.
class ClassTag {
 public:
  explicit ClassTag(const char* text) : text_(text ? text : ""), hash_(hashText(text_)) {}
  ClassTag(const ClassTag&) = default;
  const char* text() const noexcept { return text_; }
  operator const char*() const noexcept { return text_; }  // NOLINT
  friend bool operator==(const ClassTag& a, const ClassTag& b) noexcept {
    // Identity look-ups ask an object's tags one after another, and most answers are no: texts
    // with different hashes differ, which spares comparing their common "quorl." beginnings.
    return a.text_ == b.text_ || (a.hash_ == b.hash_ && std::strcmp(a.text_, b.text_) == 0);
  }

 private:
  static std::uint64_t hashText(const char* text) noexcept {
    std::uint64_t h = 14695981039346656037ull;
    for (; *text; ++text) h = (h ^ static_cast<unsigned char>(*text)) * 1099511628211ull;
    return h;
  }
  const char* text_;
  std::uint64_t hash_;
};

/// A class tag declared as a static of its class.
class ClassTagDecl : public ClassTag {
 public:
  using ClassTag::ClassTag;
};

class Class;

class Object {
 public:
  virtual ~Object() = default;
  static const ClassTag& classTag();

  virtual const ClassTag& getClassTag() const { return classTag(); }
  /// True when the object answers the tag.
  bool isA(const ClassTag& tag) { return _SeekClassIdentity(tag) != nullptr; }
  /// The part of the object that answers the tag, or null.
  void* findAs(const ClassTag& tag) { return _SeekClassIdentity(tag); }
  void* getAs(const ClassTag& tag) { return _SeekClassIdentity(tag); }
  virtual std::size_t hash() const { return reinterpret_cast<std::size_t>(this); }
  /// A copy of the object, or null when it cannot be copied.
  virtual Object* clone() const { return nullptr; }
  virtual Class* getClass() const { return nullptr; }
  /// Destroys the object and frees its memory with the allocator it came from.
  virtual void deleteInstance() { delete this; }
  /// The part of this object that answers the tag, or null. Overrides ask their own tag first and
  /// then their bases.
  virtual void* _SeekClassIdentity(const ClassTag& tag);
  virtual void AddToLeakDetector() {}
  virtual void RemoveFromLeakDetector() {}
};

/// Typed identity lookup: the object's T part, or null.
template <class T>
T* as(Object* o) {
  return o ? static_cast<T*>(o->findAs(T::classTag())) : nullptr;
}

class CountedObject : public Object {
 public:
  CountedObject() noexcept;
  CountedObject(const CountedObject&) noexcept;
  CountedObject& operator=(const CountedObject&) noexcept { return *this; }
  ~CountedObject() override;
  static const ClassTag& classTag();
  void* _SeekClassIdentity(const ClassTag& tag) override;

  void addRef() noexcept { ++refs_; }
  /// Drops one reference; the last one destroys the object through FinalRelease.
  void release() {
    if (--refs_ == 0) FinalRelease();
  }
  long refCount() const noexcept { return refs_; }
  virtual void FinalRelease() { deleteInstance(); }

  // Counted objects made with new come from the small object pool (components are placed in memory
  // from the host allocator instead and never use these).
  static void* operator new(std::size_t size) { return SmallObjectPool::allocate(size); }
  static void operator delete(void* p, std::size_t size) noexcept { SmallObjectPool::release(p, size); }
  static void* operator new(std::size_t, void* where) noexcept { return where; }
  static void operator delete(void*, void*) noexcept {}

  /// Counted objects alive in the process; tests use it to prove nothing leaked.
  static long long liveObjects() noexcept;

 private:
  long refs_ = 0;
};

class DynamicObject : public virtual CountedObject {
 public:
  static const ClassTag& classTag();
  void* _SeekClassIdentity(const ClassTag& tag) override;
  virtual void FinalConstruct() {}
};

/// A class object: makes instances of one class and registers it by its tag's text.
class Class {
 public:
  Class() = default;
  Class(const Class&) = delete;
  Class& operator=(const Class&) = delete;
  virtual ~Class() = default;
  virtual const ClassTag& getTag() const = 0;
  virtual Object* createInstance() = 0;
  virtual void ClearPool() {}
  virtual WString getPoolDebugInfo() { return WString(); }

  /// Registers cls under this class's tag text; null takes this class out of the registry.
  void setClass(Class* cls);
  /// The registered class object for a class name or ProgID, or null.
  static Class* find(const char* name);
};

/// Makes an object from an 8-bit class name or ProgID: a registered class first, then the
/// resolver (which may load a component library); null when neither knows the name.
Object* newInstance(const char* nameOrProgId);

/// A fallback for names the registry does not hold; the component database layer installs one
/// that loads registered component libraries.
using ClassResolver = Object* (*)(const char*);
void setClassResolver(ClassResolver resolver);

}  // namespace quorl

/// Identity lookup for a host class with one base: answers Self for its own tag, else asks Base.
#define QUORL_IDENTITY(Self, Base)                                                   \
  const ::quorl::ClassTag& getClassTag() const override { return Self::classTag(); } \
  void* _SeekClassIdentity(const ::quorl::ClassTag& tag) override {                  \
    if (tag == Self::classTag()) return static_cast<Self*>(this);                    \
    return Base::_SeekClassIdentity(tag);                                            \
  }
