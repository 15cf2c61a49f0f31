#pragma once
// Data objects carried by records: nodes with properties and child nodes.

#include "quorl/property.h"

namespace quorl {

class iNode : public virtual CountedObject {
 public:
  static const ClassTag& classTag();
  void* _SeekClassIdentity(const ClassTag& tag) override;
  /// The node's own properties.
  virtual iPropertyCollection* getNodeProperties() = 0;
  /// A deep copy.
  virtual Ptr<iNode> cloneNode() const = 0;
  /// The node's kind: a class tag text such as the molecule or reaction tag.
  virtual const WString& getNodeType() const = 0;
  virtual std::size_t getChildCount() const = 0;
  virtual iNode* getChild(std::size_t i) const = 0;
  virtual void addChild(Ptr<iNode> child) = 0;
};

class CBaseNode : public iNode {
 public:
  explicit CBaseNode(WString type = WString());
  static const ClassTag& classTag();
  void* _SeekClassIdentity(const ClassTag& tag) override;
  static Ptr<CBaseNode> newInstance(WString type = WString()) { return make<CBaseNode>(std::move(type)); }

  iPropertyCollection* getNodeProperties() override { return props_.get(); }
  Ptr<iNode> cloneNode() const override;
  const WString& getNodeType() const override { return type_; }
  void setNodeType(const WString& t) { type_ = t; }
  std::size_t getChildCount() const override { return children_.size(); }
  iNode* getChild(std::size_t i) const override { return children_.at(i).get(); }
  void addChild(Ptr<iNode> child) override { children_.add(std::move(child)); }

 private:
  WString type_;
  Ptr<CPropertyCollection> props_;
  Array<Ptr<iNode>> children_;
};

}  // namespace quorl
