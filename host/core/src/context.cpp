/*
 * Keeps the stack of current parameter collections, each frame paired with the component it
 * belongs to, and the root object with the global properties. ContextParamsPushPop pushes a frame
 * when built and pops it when destroyed, so nested scopes unwind in order, also when an exception
 * passes through. What it pushes is the definition's own collection, a merge of definition and
 * record, or a collection given by the caller.
 */
#include "quorl/context.h"

namespace quorl {

// Null without a root object; otherwise the root's top object is asked for its property
// collection.
iPropertyCollection* iContext::getGlobalProperties() {
  iRootObject* root = getRootObject();
  if (!root) return nullptr;
  return as<iPropertyCollection>(root->getTopObject());
}

const ClassTag& CContext::classTag() {
  static const ClassTagDecl tag("quorl.CContext");
  return tag;
}

// The bottom frame is an empty collection without a component, so there is a current frame before
// the first push.
CContext::CContext() : root_(make<CRootObject>()) { stack_.add(Frame{make<CPropertyCollection>(), nullptr}); }

void* CContext::_SeekClassIdentity(const ClassTag& tag) {
  if (tag == CContext::classTag()) return this;
  return iContext::_SeekClassIdentity(tag);
}

// A null params becomes a fresh empty collection, so every frame pushed here has one. The frame's
// counted pointer keeps the collection alive until the pop.
void CContext::pushParameters(iPropertyCollection* params, iComponentInfo* info) {
  stack_.add(
      Frame{params ? Ptr<iPropertyCollection>(params) : Ptr<iPropertyCollection>(make<CPropertyCollection>()),
            info});
}

// The bottom frame stays: with two frames the first call removes one and a second call does
// nothing.
void CContext::popParameters() {
  if (stack_.size() > 1) stack_.pop_back();
}

const ClassTag& CRootObject::classTag() {
  static const ClassTagDecl tag("quorl.CRootObject");
  return tag;
}

CRootObject::CRootObject() : globals_(make<CPropertyCollection>()) {}

void* CRootObject::_SeekClassIdentity(const ClassTag& tag) {
  if (tag == CRootObject::classTag()) return this;
  return iRootObject::_SeekClassIdentity(tag);
}

ContextParamsPushPop::ContextParamsPushPop(iContext* ctx, iComponentInfo* info, iDataRecord* record)
    : ctx_(ctx) {
  if (!record && info && info->getParameters()) {
    // The definition's own collection, so that parameter changes made while it is current stay.
    ctx_->pushParameters(info->getParameters(), info);
    return;
  }
  // A record's properties must not leak into the definition, so both are merged into a new
  // collection, the definition first and the record after it.
  Ptr<CPropertyCollection> params = make<CPropertyCollection>();
  if (info && info->getParameters()) params->merge(*info->getParameters(), true);
  if (record && record->getProperties()) params->merge(*record->getProperties(), true);
  ctx_->pushParameters(params.get(), info);
}

// The caller keeps reuse between calls to save building a collection for each record. A count of 1
// means that only the caller still holds it. In a nested use of the same pointer the outer frame
// holds it too, so the count is at least 2 and the inner scope gets a new overlay.
ContextParamsPushPop::ContextParamsPushPop(iContext* ctx, iComponentInfo* info, iDataRecord* record,
                                           Ptr<ParameterOverlay>& reuse)
    : ctx_(ctx) {
  if (!record) {
    // As without a record: the definition's own collection (an empty one when it has none).
    ctx_->pushParameters(info ? info->getParameters() : nullptr, info);
    return;
  }
  // Someone kept the last one (a component holding on to its parameters): it stays as it is.
  if (!reuse || reuse->refCount() != 1) reuse = make<ParameterOverlay>();
  reuse->layOver(info ? info->getParameters() : nullptr, record->getProperties());
  ctx_->pushParameters(reuse.get(), info);
}

// Changes the parameters only; the component current so far stays the current one.
ContextParamsPushPop::ContextParamsPushPop(iContext* ctx, iPropertyCollection* params) : ctx_(ctx) {
  ctx_->pushParameters(params, ctx->getComponentInfo());
}

ContextParamsPushPop::~ContextParamsPushPop() { ctx_->popParameters(); }

}  // namespace quorl
