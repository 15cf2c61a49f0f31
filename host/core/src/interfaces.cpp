// Class tags and identity lookup of the host's interfaces.
#include "quorl/component.h"
#include "quorl/component_info.h"
#include "quorl/context.h"
#include "quorl/declared_columns.h"
#include "quorl/record_ranges.h"

namespace quorl {

// Gives the interfaces listed below their class tags and the lookup that turns a tag into a
// pointer to the matching part of the object. A lookup compares the tag with the interface's own
// and passes a miss on to CountedObject, where the search ends in null if nothing matches. Each
// tag is a function-local static, so it is made on first use. ComponentObject, which has two
// bases, searches them in turn.
#define QUORL_INTERFACE(Iface, Text)                                \
  const ClassTag& Iface::classTag() {                               \
    static const ClassTagDecl tag(Text);                            \
    return tag;                                                     \
  }                                                                 \
  void* Iface::_SeekClassIdentity(const ClassTag& tag) {            \
    if (tag == Iface::classTag()) return static_cast<Iface*>(this); \
    return CountedObject::_SeekClassIdentity(tag);                  \
  }

QUORL_INTERFACE(iComponent, "quorl.iComponent")
QUORL_INTERFACE(iComponentErrorHandler, "quorl.iComponentErrorHandler")
QUORL_INTERFACE(iCheckpointBehavior, "quorl.iCheckpointBehavior")
QUORL_INTERFACE(iIndexData, "quorl.iIndexData")
QUORL_INTERFACE(iIndexDataIterator, "quorl.iIndexDataIterator")
QUORL_INTERFACE(iParameter, "quorl.iParameter")
QUORL_INTERFACE(iGroupParameter, "quorl.iGroupParameter")
QUORL_INTERFACE(iComponentInfo, "quorl.iComponentInfo")
QUORL_INTERFACE(iComponentDatabase, "quorl.iComponentDatabase")
QUORL_INTERFACE(iRootObject, "quorl.iRootObject")
QUORL_INTERFACE(iContext, "quorl.iContext")
QUORL_INTERFACE(iDeclaredColumns, "quorl.iDeclaredColumns")
QUORL_INTERFACE(iRecordRanges, "quorl.iRecordRanges")

const ClassTag& ComponentObject::classTag() {
  static const ClassTagDecl tag("quorl.ComponentObject");
  return tag;
}

void* ComponentObject::_SeekClassIdentity(const ClassTag& tag) {
  if (tag == ComponentObject::classTag()) return static_cast<ComponentObject*>(this);
  // The iComponent side also covers CountedObject and Object, so the call after it adds only the
  // DynamicObject tag.
  if (void* p = iComponent::_SeekClassIdentity(tag)) return p;
  return DynamicObject::_SeekClassIdentity(tag);
}

}  // namespace quorl
