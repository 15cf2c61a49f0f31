/*
 * Creates a component from its database entry and drives it one record at a time. loadComponent
 * looks the entry up and hands it to loadFromInfo, which builds the component and its context.
 * runStep then initializes on the first call and processes records until a call reports done or
 * reader stop, when finish finalizes. initialized_ and finished_ carry that state between calls,
 * so loading must come before the first step.
 */
#include "quorl/run_component.h"

namespace quorl {

const ClassTag& vcRunComponent::classTag() {
  static const ClassTagDecl tag("quorl.vcRunComponent");
  return tag;
}

void* vcRunComponent::_SeekClassIdentity(const ClassTag& tag) {
  if (tag == vcRunComponent::classTag()) return this;
  return CountedObject::_SeekClassIdentity(tag);
}

vcRunComponent::~vcRunComponent() {
  // A run dropped midway still gets its onFinalize; one never stepped or already finished does
  // not.
  if (initialized_ && !finished_) {
    try {
      finish();
    } catch (...) {
      // A component that fails while being dropped has nobody left to tell.
    }
  }
}

void vcRunComponent::loadFromInfo(iContext* ctx, iComponentInfo* info) {
  if (!info) throwNullDereference();
  Object* made = quorl::newInstance(info->getProgId().c_str());
  Ptr<CountedObject> holder(as<CountedObject>(made));
  if (made && !holder) made->deleteInstance();
  iComponent* component = as<iComponent>(holder.get());
  if (!component)
    throw Exception(u"Cannot create component '%ls' from '%s'", info->getName().c_str(),
                    info->getProgId().c_str());

  Ptr<CContext> context = CContext::newInstance();
  context->setParameters(info->getParameters());
  context->setComponentInfo(info);
  if (ctx) {
    context->setComponentDatabase(ctx->getComponentDatabase());
    if (ctx->getRootObject()) context->setRootObject(ctx->getRootObject());
  }
  // Assigned last, so a throw above leaves the members as they were on entry.
  info_ = info;
  component_ = component;
  context_ = context;
  initialized_ = finished_ = false;
}

bool vcRunComponent::loadComponent(iContext* ctx, const WString& identifier) {
  info_ = nullptr;
  component_ = nullptr;
  context_ = nullptr;
  iComponentDatabase* db = ctx ? ctx->getComponentDatabase() : nullptr;
  if (!db) return false;
  Ptr<iComponentInfo> info = db->findComponent(identifier);
  if (!info) return false;
  loadFromInfo(ctx, info.get());
  return true;
}

iIndexData* vcRunComponent::getIndexData() const { return as<iIndexData>(component_.get()); }

void vcRunComponent::finish() {
  // Set before the call, so that if onFinalize throws, the destructor does not finalize a second
  // time.
  finished_ = true;
  component_->onFinalize(context_.get());
}

bool vcRunComponent::runStep(iDataRecord* record) {
  if (finished_) return false;
  if (!initialized_) {
    initialized_ = true;
    ComponentState s = component_->onInitialize(context_.get());
    if (s == kStateDone || s == kStateReaderStop) {
      finish();
      return false;
    }
  }
  ComponentState s = component_->onProcess(context_.get(), record);
  if (s == kStateDone || s == kStateReaderStop) {
    finish();
    return false;
  }
  return true;
}

}  // namespace quorl
