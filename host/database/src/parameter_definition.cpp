/*
 * Gives a declared parameter its class identity and its check for base implementations.
 */
#include "quorl/parameter_definition.h"

namespace quorl {

const ClassTag& CParameter::classTag() {
  static const ClassTagDecl tag("quorl.CParameter");
  return tag;
}

void* CParameter::_SeekClassIdentity(const ClassTag& tag) {
  if (tag == CParameter::classTag()) return this;
  // There are two interface bases to search, so the second is asked only when the first answers
  // null.
  if (void* p = iParameter::_SeekClassIdentity(tag)) return p;
  return iGroupParameter::_SeekClassIdentity(tag);
}

bool CParameter::isBaseImplementation(const WString& componentIdentifier) const {
  if (componentIdentifier.empty()) return false;
  for (const WString& id : info_.baseImplementations)
    if (id.equalsNoCase(componentIdentifier)) return true;
  return false;
}

}  // namespace quorl
