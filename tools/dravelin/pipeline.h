#pragma once
// Drives components as the host does: a source stage produces records, each later stage consumes
// the records the stages before it passed, and a stage that stores records for a checkpoint
// replays them to the stages after it once its upstream has ended.
//
// Part of the runner's core (dravelin_runner_core), which the command-line runner and the Python
// package share: it knows nothing of the command line.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "quorl/component_database.h"
#include "quorl/component_library.h"
#include "quorl/context.h"
#include "quorl/host_settings.h"
#include "runner_error.h"

namespace dravelin {

class RecordOutput;

/// A stage as the user names it: a component with its parameters.
struct Stage {
  std::string component;                                    // a ProgID or a definition of the database
  std::vector<std::pair<std::string, std::string>> params;  // in the order given
  std::string checkpoint;                                   // "", "save" or "restore"
};

struct PipelineStage {
  std::string name;
  quorl::Ptr<quorl::DynamicObject> object;
  quorl::iComponent* component = nullptr;
  quorl::Ptr<quorl::CContext> context;
  bool initialized = false;
  bool consumes = true;  // false once the stage answered that it takes no more records
  bool replays = false;  // stores what it consumes and gives it back once its upstream ended
};

/// Told of the run's progress (the runner's progress line).
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  /// After each record the source passed; made counts them from 1.
  virtual void recordMade(quorl::Object* source, long long made) = 0;
  virtual void finished() = 0;
};

/// Creates each stage's component, sets its parameters, checkpoint behaviour and the host
/// settings. Throws UsageError for an unknown component (naming the identifiers that exist).
/// A stage may name a ProgID or, through the database, a definition (by path, name or
/// identifier), whose parameter defaults then apply below the given parameters.
std::vector<PipelineStage> buildPipeline(const quorl::ComponentLibrary& library,
                                         const std::vector<Stage>& stages,
                                         quorl::CComponentDatabase* database,
                                         const quorl::HostSettings& settings = {});

/// Makes produce calls on the stage for as long as it answers that it has more, starting from
/// the state it last answered; every record it passes goes to sink. A record passes when the
/// stage marked it passed (outcome 1), or left it unmarked and filled it: an unmarked record of
/// the call that ends the run passes only when it holds something. Answers the records passed.
long long driveSource(PipelineStage& stage, quorl::ComponentState state,
                      const std::function<void(quorl::iDataRecord&)>& sink, RunObserver* observer = nullptr);

/// Runs the pipeline to its end (through a PipelineCursor); every record that passes all stages
/// goes to output. Always finalises the stages that were initialised, also when a stage fails.
void runPipeline(std::vector<PipelineStage>& stages, RecordOutput& output, RunObserver* observer = nullptr);

/// The definition a run names: a path, name or identifier, or the ProgID of a definition.
/// Null when the database has none.
quorl::Ptr<quorl::iComponentInfo> findDefinition(quorl::CComponentDatabase& db, const std::string& component);

}  // namespace dravelin
