#include "pipeline.h"

#include "database_commands.h"
#include "progress_reporter.h"
#include "quorl/library_utils.h"
#include "quorl/util.h"
#include "record_output.h"

namespace dravelin {

namespace {

std::string knownIdentifiers() {
  std::string s;
  for (const std::string& id : CKexLibraryUtils::FactoryProgIds()) s += "\n  " + id;
  return s;
}

bool passed(quorl::iDataRecord& r) { return r.getOutcome() == 1 || r.getOutcome() == -1; }

}  // namespace

namespace {

quorl::DynamicObject* createComponent(const quorl::ComponentLibrary& library, const char* progId) {
  if (quorl::DynamicObject* obj = library.create(progId)) return obj;
  // Not in this library: a host component registered in the process may still know it.
  if (quorl::Object* o = quorl::newInstance(progId)) return quorl::as<quorl::DynamicObject>(o);
  return nullptr;
}

}  // namespace

std::vector<PipelineStage> buildPipeline(const quorl::ComponentLibrary& library,
                                         const std::vector<Stage>& stages,
                                         quorl::CComponentDatabase* database) {
  std::vector<PipelineStage> built;
  quorl::Ptr<quorl::iRootObject> root;
  for (const Stage& s : stages) {
    PipelineStage p;
    p.name = s.component;
    quorl::Ptr<quorl::iComponentInfo> info = database ? findDefinition(*database, s.component) : nullptr;
    quorl::DynamicObject* obj = createComponent(library, s.component.c_str());
    if (!obj && info && !info->getProgId().empty()) obj = createComponent(library, info->getProgId().c_str());
    if (!obj) {
      throw UsageError("unknown component '" + s.component + "'; the library provides:" + knownIdentifiers() +
                       (database ? "\n(or name a component of the database: dravelin components)" : ""));
    }
    p.object = obj;
    p.component = quorl::as<quorl::iComponent>(obj);
    if (!p.component) throw UsageError("'" + s.component + "' is not a component");
    p.context = quorl::CContext::newInstance();
    if (root) p.context->setRootObject(root.get());
    root = p.context->getRootObject();
    if (database) p.context->setComponentDatabase(database);
    if (info) p.context->setComponentInfo(info.get());
    quorl::iPropertyCollection* params = p.context->getParameters();
    // The definition (named, or found by the ProgID) brings its parameter defaults; the command
    // line overrides them.
    if (info && info->getParameters()) params->merge(*info->getParameters(), true);
    for (auto& [name, value] : s.params)
      quorl::util::setParameterText(params, quorl::fromUtf8(name), quorl::fromUtf8(value));
    if (!s.checkpoint.empty()) {
      auto* cp = quorl::as<quorl::iCheckpointBehavior>(obj);
      if (!cp) throw UsageError("'" + s.component + "' has no checkpoint behaviour");
      cp->setCheckpointBehavior(s.checkpoint == "save" ? quorl::kCheckpointSave : quorl::kCheckpointRestore);
    }
    built.push_back(std::move(p));
  }
  return built;
}

void runPipeline(std::vector<PipelineStage>& stages, RecordOutput& output, ProgressReporter* progress) {
  struct Finalizer {
    std::vector<PipelineStage>& stages;
    bool failed = true;
    ~Finalizer() noexcept(false) {
      // On failure the stages are still finalised, but a second failure must not hide the first.
      for (auto& s : stages) {
        if (!s.initialized) continue;
        s.initialized = false;
        if (failed) {
          try {
            s.component->onFinalize(s.context.get());
          } catch (...) {
          }
        } else {
          s.component->onFinalize(s.context.get());
        }
      }
    }
  } finalizer{stages};

  PipelineStage& source = stages.front();
  for (std::size_t i = 1; i < stages.size(); ++i) {
    auto st = stages[i].component->onInitialize(stages[i].context.get());
    stages[i].initialized = true;
    stages[i].consumes = st != quorl::kStateDone;
  }
  quorl::ComponentState state = source.component->onInitialize(source.context.get());
  source.initialized = true;
  long long made = 0;
  // One record is refilled call after call, as a host does; its properties are reused.
  auto record = quorl::CDataRecord::newInstance(true);
  while (state == quorl::kStateMore) {
    if (record->refCount() > 1) record = quorl::CDataRecord::newInstance(true);  // someone kept it
    record->reset();
    record->setNewRecord(true);
    state = source.component->onProcess(source.context.get(), record.get());
    // A call that ends the run produced a record only when the component marked it passed.
    bool ended = state != quorl::kStateMore;
    if (ended ? record->getOutcome() != 1 : !passed(*record)) continue;
    ++made;
    bool keep = true;
    record->setNewRecord(false);
    for (std::size_t i = 1; i < stages.size() && keep; ++i) {
      if (!stages[i].consumes) continue;
      record->setOutcome(-1);
      auto st = stages[i].component->onProcess(stages[i].context.get(), record.get());
      if (st == quorl::kStateDone) stages[i].consumes = false;
      keep = passed(*record);
    }
    if (keep) output.write(*record);
    if (progress) progress->tick(source.object.get(), made);
  }
  if (progress) progress->finish();
  finalizer.failed = false;
}

}  // namespace dravelin
