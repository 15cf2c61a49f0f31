#pragma once
// What a component sees of the running pipeline: its parameters, its definition, the pipeline's
// global properties and the component database.

#include "quorl/component_info.h"
#include "quorl/data_record.h"
#include "quorl/host_settings.h"
#include "quorl/parameter_overlay.h"

namespace quorl {

/// The pipeline's root object; its top object answers the global property collection.
class iRootObject : public virtual CountedObject {
 public:
  static const ClassTag& classTag();
  void* _SeekClassIdentity(const ClassTag& tag) override;
  virtual Object* getTopObject() = 0;
};

class iContext : public virtual CountedObject {
 public:
  static const ClassTag& classTag();
  void* _SeekClassIdentity(const ClassTag& tag) override;
  virtual iRootObject* getRootObject() = 0;
  /// The parameters in force.
  virtual iPropertyCollection* getParameters() = 0;
  virtual iComponentInfo* getComponentInfo() = 0;
  /// The parameters in force, for changing them.
  virtual iPropertyCollection* getWritableParameters() = 0;
  virtual iComponentDatabase* getComponentDatabase() = 0;
  /// Makes other parameters (and definition) current until the matching pop.
  virtual void pushParameters(iPropertyCollection* params, iComponentInfo* info) = 0;
  virtual void popParameters() = 0;

  /// The limits and threads the host grants; a host that sets none grants the defaults.
  virtual const HostSettings& getHostSettings() {
    static const HostSettings defaults;
    return defaults;
  }

  /// The global property collection reached through the root object, or null.
  iPropertyCollection* getGlobalProperties();
};

/// The host's context: a parameter stack over one pipeline root.
class CContext : public iContext {
 public:
  CContext();
  static const ClassTag& classTag();
  void* _SeekClassIdentity(const ClassTag& tag) override;
  static Ptr<CContext> newInstance() { return make<CContext>(); }

  iRootObject* getRootObject() override { return root_.get(); }
  iPropertyCollection* getParameters() override { return stack_.back().params.get(); }
  iComponentInfo* getComponentInfo() override { return stack_.back().info.get(); }
  iPropertyCollection* getWritableParameters() override { return getParameters(); }
  iComponentDatabase* getComponentDatabase() override { return database_.get(); }
  void pushParameters(iPropertyCollection* params, iComponentInfo* info) override;
  void popParameters() override;
  const HostSettings& getHostSettings() override { return settings_; }
  void setHostSettings(const HostSettings& settings) { settings_ = settings; }

  void setParameters(iPropertyCollection* params) { stack_.front().params = params; }
  void setComponentInfo(iComponentInfo* info) { stack_.front().info = info; }
  void setComponentDatabase(iComponentDatabase* db) { database_ = db; }
  /// Shares another context's pipeline root, so that both see one global collection.
  void setRootObject(iRootObject* root) { root_ = root; }

 private:
  struct Frame {
    Ptr<iPropertyCollection> params;
    Ptr<iComponentInfo> info;
  };
  Array<Frame> stack_;
  Ptr<iRootObject> root_;
  Ptr<iComponentDatabase> database_;
  HostSettings settings_;
};

/// The host's pipeline root, whose top object is the global property collection.
class CRootObject : public iRootObject {
 public:
  CRootObject();
  static const ClassTag& classTag();
  void* _SeekClassIdentity(const ClassTag& tag) override;
  Object* getTopObject() override { return globals_.get(); }
  CPropertyCollection* globals() { return globals_.get(); }

 private:
  Ptr<CPropertyCollection> globals_;
};

/// Makes a definition's parameters current in the context while it lives; a record's properties,
/// when given, are laid over them.
class ContextParamsPushPop {
 public:
  ContextParamsPushPop(iContext* ctx, iComponentInfo* info, iDataRecord* record = nullptr);
  /// The same with a record, for a caller making the same definition current call after call:
  /// the overlay is kept in reuse and used again once nothing else holds it, so an empty record
  /// costs no copy of the definition's parameters.
  ContextParamsPushPop(iContext* ctx, iComponentInfo* info, iDataRecord* record,
                       Ptr<ParameterOverlay>& reuse);
  ContextParamsPushPop(iContext* ctx, iPropertyCollection* params);
  ContextParamsPushPop(const ContextParamsPushPop&) = delete;
  ContextParamsPushPop& operator=(const ContextParamsPushPop&) = delete;
  ~ContextParamsPushPop();

 private:
  iContext* ctx_;  // the caller holds it for the scope
};

}  // namespace quorl
