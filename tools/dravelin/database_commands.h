#pragma once
// Runner commands over the component database: listing it and describing a component.

#include <string>

#include "pipeline.h"
#include "quorl/component_database.h"

namespace dravelin {

/// Where the component database is: --database, else $DRAVELIN_DATABASE, else the one installed
/// beside the runner (runner_locations.h).
std::string databaseLocation(const std::string& option);

/// `dravelin components [FOLDER]`: the folder's components and subfolders, recursively.
int listComponents(quorl::CComponentDatabase& db, const std::string& folder);

/// `dravelin help COMPONENT`: the component's parameters from its definition.
int describeComponent(quorl::CComponentDatabase& db, const std::string& component);

}  // namespace dravelin
