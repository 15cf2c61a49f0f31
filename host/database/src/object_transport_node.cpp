/*
 * A node that carries an object and its class name beside the ordinary node properties.
 */
#include "quorl/object_transport_node.h"

namespace quorl {

const ClassTag& CObjectTransportNode::classTag() {
  static const ClassTagDecl tag("quorl.CObjectTransportNode");
  return tag;
}

CObjectTransportNode::CObjectTransportNode() : CBaseNode(W("ObjectTransport")) {}

void* CObjectTransportNode::_SeekClassIdentity(const ClassTag& tag) {
  if (tag == CObjectTransportNode::classTag()) return this;
  return CBaseNode::_SeekClassIdentity(tag);
}

Ptr<iNode> CObjectTransportNode::cloneNode() const {
  Ptr<CObjectTransportNode> n = make<CObjectTransportNode>();
  // Merged into the new node's own collection, not shared with it; the object and class name are
  // handed over by assignment.
  n->getNodeProperties()->merge(*const_cast<CObjectTransportNode*>(this)->getNodeProperties(), true);
  n->object_ = object_;
  n->className_ = className_;
  return n;
}

}  // namespace quorl
