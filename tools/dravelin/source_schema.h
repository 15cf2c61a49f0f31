#pragma once
// The schema of a source stage: what its component declares of its sources (iSchemaSource), or,
// for a component that declares nothing, the columns of the first record it passes. Part of the
// runner's core, shared with the Python package.

#include <vector>

#include "pipeline.h"
#include "quorl/schema.h"

namespace dravelin {

/// Initialises the stage, asks its component for the schema, finalises it. A component that
/// offers none (or forwards to one that offers none) is run until it passes its first record,
/// whose properties give the columns: their names, and types by their values. Failures of the
/// component pass to the caller as quorl::Exception, after the stage is finalised.
std::vector<quorl::SchemaTable> readSchema(PipelineStage& stage);

}  // namespace dravelin
