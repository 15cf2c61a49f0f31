#pragma once
// Runs a component made from a definition: creates it through quorl::newInstance with the
// definition's ProgID, gives it a context of its own (the caller's pipeline root and database,
// the definition's parameters current) and drives it step by step.

#include "quorl/component.h"
#include "quorl/context.h"

namespace quorl {

class vcRunComponent : public CountedObject {
 public:
  vcRunComponent() = default;
  ~vcRunComponent() override;
  static const ClassTag& classTag();
  void* _SeekClassIdentity(const ClassTag& tag) override;
  static Ptr<vcRunComponent> newInstance() { return make<vcRunComponent>(); }

  /// Creates the definition's component; the runner keeps the definition itself (not a copy), so
  /// values set on it later are what the component sees. Throws a quorl::Exception when the
  /// ProgID makes no component.
  void loadFromInfo(iContext* ctx, iComponentInfo* info);
  /// Finds a definition by identifier (or path or name) in the context's database and loads a
  /// copy of it. Answers false, with no definition and no component, when the database has none.
  bool loadComponent(iContext* ctx, const WString& identifier);
  /// One step: the component is initialised on the first call, then asked for one record. False
  /// when it has nothing more to produce; it is then finalised.
  bool runStep(iDataRecord* record);

  iComponent* getComponent() const noexcept { return component_.get(); }
  /// The component's keyed lookup interface, or null.
  iIndexData* getIndexData() const;
  iComponentInfo* getComponentInfo() const noexcept { return info_.get(); }
  /// The runner's own context; null before a component is loaded.
  iContext* getContext() const noexcept { return context_.get(); }

 private:
  void finish();
  Ptr<iComponentInfo> info_;
  Ptr<iComponent> component_;
  Ptr<CContext> context_;
  bool initialized_ = false;
  bool finished_ = false;
};

}  // namespace quorl
