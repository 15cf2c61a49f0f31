/*
 * Builds the stages of a run and drives them. buildPipeline gives each stage its component and a
 * context set up with host settings, database, definition and parameters, but initialises nothing.
 * runPipeline then pulls records through a PipelineCursor, which makes the component calls, while
 * driveSource runs the produce calls of one stage by itself and starts from a state the caller
 * already has.
 */
#include "pipeline.h"

#include "pipeline_cursor.h"
#include "quorl/library_utils.h"
#include "quorl/util.h"
#include "record_output.h"

namespace dravelin {

namespace {

std::string knownIdentifiers() {
  std::string s;
  // The first identifier brings its own leading space because the caller's message ends in a
  // colon: A and B give ": A, B".
  for (const std::string& id : CKexLibraryUtils::FactoryProgIds()) s += (s.empty() ? " " : ", ") + id;
  return s;
}

bool holdsSomething(quorl::iDataRecord& r) {
  return (r.getProperties() && r.getProperties()->getCount() > 0) || r.hasNode();
}

quorl::DynamicObject* createComponent(const quorl::ComponentLibrary& library, const char* progId) {
  if (quorl::DynamicObject* obj = library.create(progId)) return obj;
  // Not in this library: a host component registered in the process may still know it.
  if (quorl::Object* o = quorl::newInstance(progId)) return quorl::as<quorl::DynamicObject>(o);
  return nullptr;
}

}  // namespace

quorl::Ptr<quorl::iComponentInfo> findDefinition(quorl::CComponentDatabase& db,
                                                 const std::string& component) {
  quorl::WString text = quorl::fromUtf8(component);
  // The text lookup goes first, so a definition it finds wins over one that merely has this
  // ProgID.
  if (auto info = db.findComponent(text)) return info;
  return db.findComponentByProgId(quorl::NString(component));
}

std::vector<PipelineStage> buildPipeline(const quorl::ComponentLibrary& library,
                                         const std::vector<Stage>& stages,
                                         quorl::CComponentDatabase* database,
                                         const quorl::HostSettings& settings) {
  std::vector<PipelineStage> built;
  quorl::Ptr<quorl::iRootObject> root;
  for (const Stage& s : stages) {
    PipelineStage p;
    p.name = s.component;
    quorl::Ptr<quorl::iComponentInfo> info = database ? findDefinition(*database, s.component) : nullptr;
    quorl::DynamicObject* obj = createComponent(library, s.component.c_str());
    // The definition's ProgID is tried only when the name as given creates nothing.
    if (!obj && info && !info->getProgId().empty()) obj = createComponent(library, info->getProgId().c_str());
    if (!obj) {
      throw UsageError("unknown component '" + s.component + "'; the library provides:" + knownIdentifiers() +
                       (database ? " (or a component of the database: dravelin components)" : ""));
    }
    p.object = obj;
    // A plain pointer to the object that p.object keeps alive; it must not outlive that reference.
    p.component = quorl::as<quorl::iComponent>(obj);
    if (!p.component) throw UsageError("'" + s.component + "' is not a component");
    p.context = quorl::CContext::newInstance();
    p.context->setHostSettings(settings);
    // Each context takes the root object of the stage before it, so the first stage's root is
    // handed down the whole pipeline.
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
      // Any text but "save" means restore here. Only a saving stage is marked to replay; the
      // cursor may mark others later from the states they answer.
      cp->setCheckpointBehavior(s.checkpoint == "save" ? quorl::kCheckpointSave : quorl::kCheckpointRestore);
      p.replays = s.checkpoint == "save";
    }
    built.push_back(std::move(p));
  }
  return built;
}

long long driveSource(PipelineStage& stage, quorl::ComponentState state,
                      const std::function<void(quorl::iDataRecord&)>& sink, RunObserver* observer) {
  long long made = 0;
  // One record is refilled call after call, as a host does; its properties are reused.
  auto record = quorl::CDataRecord::newInstance(true);
  // A stage whose state is already something else gets no call, and the answer is 0.
  while (state == quorl::kStateMore) {
    if (record->refCount() > 1) record = quorl::CDataRecord::newInstance(true);  // someone kept it
    // The refilled record must lose the last call's contents and outcome before the component sees
    // it, which is why a record still referenced elsewhere was swapped for a new one above.
    record->reset();
    record->setNewRecord(true);
    state = stage.component->onProcess(stage.context.get(), record.get());
    const int outcome = record->getOutcome();
    // A record no component marks is passed on; the call that ends the run may have made none.
    const bool pass =
        outcome == 1 || (outcome == -1 && (state == quorl::kStateMore || holdsSomething(*record)));
    if (!pass) continue;
    ++made;
    // The sink runs before the observer is told, so a record whose sink throws is never reported.
    sink(*record);
    if (observer) observer->recordMade(stage.object.get(), made);
  }
  return made;
}

void runPipeline(std::vector<PipelineStage>& stages, RecordOutput& output, RunObserver* observer) {
  PipelineCursor cursor(stages, observer);
  while (quorl::iDataRecord* record = cursor.next()) output.write(*record);
  // Output is finished before the stages are finalised. If writing or finishing throws, the
  // cursor's destructor still finalises them and swallows their failures, so the first error is
  // the one that surfaces.
  output.finish();
  cursor.finish();
}

}  // namespace dravelin
