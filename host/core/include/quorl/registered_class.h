#pragma once
// The class object of a host class T that has a static classTag(): registered under the tag's
// text for as long as it lives, making each instance with new.

#include "quorl/object.h"

namespace quorl {

/// Kept as a static (a function's, for registration on first use), so that the registry holds it
/// until the program ends.
template <class T>
class RegisteredClass final : public Class {
 public:
  RegisteredClass() { setClass(this); }
  ~RegisteredClass() override { setClass(nullptr); }
  const ClassTag& getTag() const override { return T::classTag(); }
  Object* createInstance() override { return static_cast<CountedObject*>(new T()); }
};

}  // namespace quorl
