#include "readers/delimited/lookup_record.h"

namespace delimited {

bool LookupRecord::reusable() const {
  if (!record_ || !node_) return false;
  // Held by this object alone: the record once, the node by the record and by this object.
  if (record_->refCount() != 1 || record_->getNode() != node_.get() || node_->refCount() != 2) return false;
  if (record_->getProperties()->refCount() != 1 || node_->getNodeProperties()->refCount() != 1) return false;
  return node_->getChildCount() == 0 && node_->getNodeType().empty();
}

quorl::CBaseNode& LookupRecord::next(quorl::Ptr<quorl::iDataRecord>& out) {
  if (reusable()) {
    record_->reset();
    record_->setNewRecord(true);
    node_->getNodeProperties()->clearProperties();
  } else {
    record_ = quorl::CDataRecord::newInstance();
    node_ = quorl::CBaseNode::newInstance();
  }
  record_->setNode(node_.get());
  out = record_.get();
  return *node_;
}

void LookupRecord::release() {
  record_.reset();
  node_.reset();
}

}  // namespace delimited
