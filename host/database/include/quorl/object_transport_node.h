#pragma once
// A node that carries an object of the host (a component definition, for example) through a
// pipeline, with the name of the transport class that knows how to read it.

#include "quorl/node.h"

namespace quorl {

class CObjectTransportNode : public CBaseNode {
 public:
  CObjectTransportNode();
  static const ClassTag& classTag();
  void* _SeekClassIdentity(const ClassTag& tag) override;
  static Ptr<CObjectTransportNode> newInstance() { return make<CObjectTransportNode>(); }

  void SetObject(CountedObject* object) { object_ = object; }
  CountedObject* getObject() const noexcept { return object_.get(); }
  void setClassName(const WString& name) { className_ = name; }
  const WString& getClassName() const noexcept { return className_; }
  /// A copy carrying the same object.
  Ptr<iNode> cloneNode() const override;

 private:
  Ptr<CountedObject> object_;
  WString className_;
};

}  // namespace quorl
