#pragma once
// The pattern every component class of the library follows, stated once. A component writes
//
//   class CTextReader final
//       : public kex::Component<CTextReader, kex::Identity<quorl::CFileDataReader>, quorl::CFileDataReader> {
//    public:
//     static constexpr kex::ComponentValues kValues{"Korvath.TextReader.1", u"TextReader", "CTextReader",
//                                                   u"Can't call CTextReader(const CTextReader&)"};
//     CTextReader();  // passes true to the reader base through Component's constructor
//     CTextReader(const CTextReader&) : CTextReader() { refuseCopy(); }
//     ...
//   };
//
// and, in its .cpp, KEX_COMPONENT_STATICS(CTextReader). It then has its class tag, class object
// and leak detector, the object-model overrides (identity, class, tag, leak tracking, clone,
// deletion through the host allocator) and wrap(handler, body) for its handlers.

#include <new>
#include <type_traits>

#include "kex/handler_guard.h"
#include "quorl/component.h"
#include "quorl/leak_detector.h"

namespace kex {

/// The values that differ from class to class.
struct ComponentValues {
  const char* progId;           // also the class tag's text
  const char16_t* label;        // first name of the error context lines
  const char* leakName;         // name under which instances are counted
  const char16_t* copyMessage;  // why the class cannot be copied; null: copies are fresh instances
};

/// The bases whose identity lookup is asked, in order, after the class's own tag.
template <class... Bases>
struct Identity {};

template <class Self>
class ClassObject;

/// The three statics of a component class, constructed in this order.
template <class Self>
struct ClassStatics {
  explicit ClassStatics(const char* progId) : tag(progId), classObject(tag), leaks(progId, false) {}
  quorl::ClassTagDecl tag;
  ClassObject<Self> classObject;
  quorl::LeakDetector leaks;
};

/// Makes one instance in memory from the host allocator. A host exception from the constructor
/// is raised and answers null; any other failure becomes a quorl::Exception with failureText.
template <class Self, class Make>
quorl::Object* constructInstance(Make&& construct, const char16_t* failureText) {
  void* mem = quorl::AllocBase::_alloc(sizeof(Self));
  if (!mem) throw quorl::MemoryException(1, sizeof(Self));
  try {
    Self* obj = construct(mem);
    obj->AddToLeakDetector();
    return static_cast<quorl::Object*>(obj);
  } catch (quorl::Exception& e) {
    quorl::AllocBase::_free(mem);
    e.raise();
    return nullptr;
  } catch (...) {
    quorl::AllocBase::_free(mem);
    throw quorl::Exception(u"%ls", failureText);
  }
}

template <class Self>
class ClassObject : public quorl::Class {
 public:
  explicit ClassObject(const quorl::ClassTagDecl& tag) : classTag_(tag), tag_(tag), leaks_(nullptr, false) {
    setClass(this);
    leaks_.SetName(tag_.text());
  }
  ~ClassObject() override { setClass(nullptr); }
  /// The class tag static.
  const quorl::ClassTag& getTag() const override { return classTag_; }
  quorl::Object* createInstance() override {
    return constructInstance<Self>([](void* mem) { return new (mem) Self(); },
                                   u"Error when calling class constructor.");
  }

 private:
  const quorl::ClassTagDecl& classTag_;
  quorl::ClassTag tag_;
  quorl::LeakDetector leaks_;
};

template <class Self, class Ident, class First, class... Rest>
class Component;

/// Self's bases are First and Rest (the first takes the constructor arguments); Ident lists the
/// bases asked by identity lookup after Self's own tag.
template <class Self, class... IdentityBases, class First, class... Rest>
class Component<Self, Identity<IdentityBases...>, First, Rest...> : public First, public Rest... {
 public:
  template <class... A>
  explicit Component(A&&... args) : First(std::forward<A>(args)...), Rest()... {}
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;
  ~Component() override = default;

  /// The class's statics; KEX_COMPONENT_STATICS makes them at load time.
  static ClassStatics<Self>& statics() {
    static ClassStatics<Self> s(Self::kValues.progId);
    return s;
  }
  static const quorl::ClassTag& classTag() { return statics().tag; }

  const quorl::ClassTag& getClassTag() const override { return classTag(); }
  quorl::Class* getClass() const override { return &statics().classObject; }
  quorl::Object* clone() const override {
    const Self& self = static_cast<const Self&>(*this);
    return constructInstance<Self>([&self](void* mem) { return new (mem) Self(self); },
                                   u"Error when calling class copy constructor.");
  }
  void deleteInstance() override {
    Self* self = static_cast<Self*>(this);
    self->RemoveFromLeakDetector();
    self->~Self();
    quorl::AllocBase::_free(self);
  }
  void* _SeekClassIdentity(const quorl::ClassTag& tag) override {
    if (tag == classTag()) return static_cast<Self*>(this);
    void* found = nullptr;
    ((found = found ? found : IdentityBases::_SeekClassIdentity(tag)), ...);
    return found;
  }
  void AddToLeakDetector() override { statics().leaks.Add(static_cast<Self*>(this), Self::kValues.leakName); }
  void RemoveFromLeakDetector() override { statics().leaks.Sub(static_cast<Self*>(this)); }

 protected:
  /// Runs a handler's body inside the error wrapping, under the class label.
  template <class F>
  decltype(auto) wrap(const char16_t* handler, F&& body) {
    return wrapHandler(Self::kValues.label, handler, std::forward<F>(body));
  }
  template <class F>
  bool absorb(const char16_t* handler, F&& body) {
    return absorbHandler(Self::kValues.label, handler, std::forward<F>(body));
  }
  /// The copy ban: a copy constructor delegates to the default one and then calls this.
  [[noreturn]] static void refuseCopy() { throw quorl::Exception(u"%ls", Self::kValues.copyMessage); }
};

}  // namespace kex

/// Builds a component class's statics when the library loads, so that its class object is
/// registered before anything asks for it.
#define KEX_COMPONENT_STATICS(Self)                                             \
  namespace {                                                                   \
  [[maybe_unused]] const bool g_##Self##StaticsBuilt = (Self::statics(), true); \
  }
