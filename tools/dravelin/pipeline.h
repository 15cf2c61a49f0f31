#pragma once
// Drives components as the host does: a source stage produces records, each later stage consumes
// the records the stages before it passed.

#include <functional>
#include <string>
#include <vector>

#include "command_line.h"
#include "quorl/component_database.h"
#include "quorl/component_library.h"
#include "quorl/context.h"

namespace dravelin {

class RecordOutput;
class ProgressReporter;

struct PipelineStage {
  std::string name;
  quorl::Ptr<quorl::DynamicObject> object;
  quorl::iComponent* component = nullptr;
  quorl::Ptr<quorl::CContext> context;
  bool initialized = false;
  bool consumes = true;  // false once the stage answered that it takes no more records
};

/// Creates each stage's component, sets its parameters and checkpoint behaviour. Throws
/// UsageError for an unknown component (naming the identifiers that exist).
/// A stage may name a ProgID or, through the database, a definition (by path, name or
/// identifier), whose parameter defaults then apply below the given parameters.
std::vector<PipelineStage> buildPipeline(const quorl::ComponentLibrary& library,
                                         const std::vector<Stage>& stages,
                                         quorl::CComponentDatabase* database);

/// Runs the pipeline to its end; every record that passes all stages goes to output. Always
/// finalises the stages that were initialised, also when a stage fails.
void runPipeline(std::vector<PipelineStage>& stages, RecordOutput& output, ProgressReporter* progress);

}  // namespace dravelin
