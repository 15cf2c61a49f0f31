/*
 * Finds a property by name, first with the base class's lookup, then by a scan ignoring case. If
 * the base finds nothing for "abc", stored "Abc" and "ABC" yield the lower index.
 */
#include "quorl/text_map.h"

namespace quorl {

const ClassTag& CTextMap::classTag() {
  static const ClassTagDecl tag("quorl.CTextMap");
  return tag;
}

void* CTextMap::_SeekClassIdentity(const ClassTag& tag) {
  if (tag == CTextMap::classTag()) return this;
  return CPropertyCollection::_SeekClassIdentity(tag);
}

iProperty* CTextMap::findProperty(const WString& name) const {
  if (iProperty* p = CPropertyCollection::findProperty(name)) return p;
  for (std::size_t i = 0; i < getCount(); ++i) {
    iProperty* p = getPropertyAt(i);
    if (p->getName().equalsNoCase(name)) return p;
  }
  return nullptr;
}

}  // namespace quorl
