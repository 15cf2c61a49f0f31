/*
 * Implements the record that carries a property collection, a node, a code and an outcome. A class
 * query for a property collection is passed on to the record's collection, so a record can be used
 * where properties are asked for.
 */
#include "quorl/data_record.h"

namespace quorl {

const ClassTag& iDataRecord::classTag() {
  static const ClassTagDecl tag("quorl.iDataRecord");
  return tag;
}

void* iDataRecord::_SeekClassIdentity(const ClassTag& tag) {
  if (tag == iDataRecord::classTag()) return static_cast<iDataRecord*>(this);
  return CountedObject::_SeekClassIdentity(tag);
}

const ClassTag& CDataRecord::classTag() {
  static const ClassTagDecl tag("quorl.CDataRecord");
  return tag;
}

CDataRecord::CDataRecord(bool isNew) : props_(make<CPropertyCollection>()), isNew_(isNew) {}

void* CDataRecord::_SeekClassIdentity(const ClassTag& tag) {
  if (tag == CDataRecord::classTag()) return this;
  // The pointer answered belongs to props_, not to the record itself.
  if (tag == iPropertyCollection::classTag() || tag == CPropertyCollection::classTag())
    return props_->_SeekClassIdentity(tag);
  return iDataRecord::_SeekClassIdentity(tag);
}

// The collection is emptied, not replaced, so pointers to it stay good but see no properties.
// isNew_ keeps its value.
void CDataRecord::reset() {
  props_->clearProperties();
  node_.reset();
  code_ = 0;
  outcome_ = -1;
}

}  // namespace quorl
