/*
 * Implements the tag lookup and deep copying of nodes, which hold a type name, a property
 * collection and a list of children.
 */
#include "quorl/node.h"

namespace quorl {

const ClassTag& iNode::classTag() {
  static const ClassTagDecl tag("quorl.iNode");
  return tag;
}

void* iNode::_SeekClassIdentity(const ClassTag& tag) {
  if (tag == iNode::classTag()) return static_cast<iNode*>(this);
  return CountedObject::_SeekClassIdentity(tag);
}

const ClassTag& CBaseNode::classTag() {
  static const ClassTagDecl tag("quorl.CBaseNode");
  return tag;
}

CBaseNode::CBaseNode(WString type) : type_(std::move(type)), props_(make<CPropertyCollection>()) {}

void* CBaseNode::_SeekClassIdentity(const ClassTag& tag) {
  if (tag == CBaseNode::classTag()) return this;
  // A node answers its own kind's tag, so molecule and reaction nodes are found by their tags.
  if (!type_.empty() && toUtf8(type_) == tag.text()) return static_cast<iNode*>(this);
  return iNode::_SeekClassIdentity(tag);
}

// The copy shares no properties or children with the original. The empty collection made by the
// constructor is replaced, and null children stay null so that the others keep their positions.
Ptr<iNode> CBaseNode::cloneNode() const {
  auto n = make<CBaseNode>(type_);
  n->props_ = props_->copy();
  for (auto& c : children_) n->children_.add(c ? c->cloneNode() : Ptr<iNode>());
  return n;
}

}  // namespace quorl
