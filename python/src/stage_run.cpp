#include "stage_run.h"

#include "host_session.h"
#include "quorl/library_utils.h"

namespace dravelin::py {

namespace {

quorl::DynamicObject* makeComponent(const char* progId) {
  if (quorl::DynamicObject* obj = library().create(progId)) return obj;
  // A host component registered in this process may know the identifier.
  if (quorl::Object* o = quorl::newInstance(progId)) return quorl::as<quorl::DynamicObject>(o);
  return nullptr;
}

std::string unknownComponent(const std::string& name, bool haveDatabase) {
  std::string s = "unknown component '" + name + "'; the library provides:";
  for (const std::string& id : CKexLibraryUtils::FactoryProgIds()) s += "\n  " + id;
  if (haveDatabase) s += "\n(or name a component of the database: dravelin components)";
  return s;
}

// A record counts as passed when a stage marked it so, or when no stage marked it at all.
bool passed(const quorl::iDataRecord& r) { return r.getOutcome() == 1 || r.getOutcome() == -1; }

}  // namespace

StageRun::StageRun(const std::vector<StageSpec>& specs, const quorl::HostSettings& settings) {
  library();  // a library that cannot be loaded fails here, before any definition is looked up
  quorl::CComponentDatabase* db = database(&dbWarning_);
  quorl::Ptr<quorl::iRootObject> root;
  for (const StageSpec& spec : specs) {
    quorl::Ptr<quorl::iComponentInfo> info = db ? findDefinition(*db, spec.component) : nullptr;
    quorl::DynamicObject* obj = makeComponent(spec.component.c_str());
    bool byDefinition = false;
    if (!obj && info && !info->getProgId().empty()) {
      obj = makeComponent(info->getProgId().c_str());
      byDefinition = obj != nullptr;
    }
    if (!obj) throw UsageError(unknownComponent(spec.component, db != nullptr));
    Stage st;
    st.object = obj;
    st.component = quorl::as<quorl::iComponent>(obj);
    if (!st.component) throw UsageError("'" + spec.component + "' is not a component");
    st.context = quorl::CContext::newInstance();
    // Every stage shares the first stage's pipeline root, and so one global property collection.
    if (root) st.context->setRootObject(root.get());
    root = st.context->getRootObject();
    st.context->setHostSettings(settings);
    if (db) st.context->setComponentDatabase(db);
    if (info) st.context->setComponentInfo(info.get());
    quorl::iPropertyCollection* params = st.context->getParameters();
    // A definition named by the caller brings its defaults; the given parameters override them.
    if (byDefinition && info->getParameters()) params->merge(*info->getParameters(), true);
    for (const auto& [name, value] : spec.params)
      params->setString(quorl::fromUtf8(name), quorl::fromUtf8(value));
    stages_.push_back(std::move(st));
  }
}

StageRun::~StageRun() { finish(true); }

void StageRun::finish(bool failed) {
  ended_ = true;
  for (Stage& s : stages_) {
    if (!s.initialized) continue;
    s.initialized = false;
    if (failed) {
      // Finalising after a failure must not hide the failure itself.
      try {
        s.component->onFinalize(s.context.get());
      } catch (...) {
      }
    } else {
      s.component->onFinalize(s.context.get());
    }
  }
}

void StageRun::start() {
  started_ = true;
  for (std::size_t i = 1; i < stages_.size(); ++i) {
    quorl::ComponentState st = stages_[i].component->onInitialize(stages_[i].context.get());
    stages_[i].initialized = true;
    stages_[i].consumes = st != quorl::kStateDone;
  }
  Stage& source = stages_.front();
  state_ = source.component->onInitialize(source.context.get());
  source.initialized = true;
  record_ = quorl::CDataRecord::newInstance(true);
}

quorl::iDataRecord* StageRun::next() {
  if (ended_) return nullptr;
  try {
    if (!started_) start();
    Stage& source = stages_.front();
    while (state_ == quorl::kStateMore) {
      // One record is refilled call after call, as a host does, unless someone kept it.
      if (record_->refCount() > 1) record_ = quorl::CDataRecord::newInstance(true);
      record_->reset();
      record_->setNewRecord(true);
      state_ = source.component->onProcess(source.context.get(), record_.get());
      // The call that ends the run made a record only when the component marked it passed.
      bool last = state_ != quorl::kStateMore;
      if (last ? record_->getOutcome() != 1 : !passed(*record_)) continue;
      record_->setNewRecord(false);
      bool keep = true;
      for (std::size_t i = 1; i < stages_.size() && keep; ++i) {
        if (!stages_[i].consumes) continue;
        record_->setOutcome(-1);
        quorl::ComponentState st = stages_[i].component->onProcess(stages_[i].context.get(), record_.get());
        if (st == quorl::kStateDone) stages_[i].consumes = false;
        keep = passed(*record_);
      }
      if (keep) return record_.get();
    }
  } catch (...) {
    finish(true);
    throw;
  }
  finish(false);
  return nullptr;
}

}  // namespace dravelin::py
