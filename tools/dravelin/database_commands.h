#pragma once
// Runner commands over the component database: listing it and describing a component.

#include <string>

#include "quorl/component_database.h"

namespace dravelin {

/// Where the component database is: --database, else $DRAVELIN_DATABASE, else the bundled one.
std::string databaseLocation(const std::string& option);

/// `dravelin components [FOLDER]`: the folder's components and subfolders, recursively.
int listComponents(quorl::CComponentDatabase& db, const std::string& folder);

/// `dravelin help COMPONENT`: the component's parameters from its definition.
int describeComponent(quorl::CComponentDatabase& db, const std::string& component);

/// The definition a run names: a path, name or identifier, or the ProgID of a definition.
/// Null when the database has none.
quorl::Ptr<quorl::iComponentInfo> findDefinition(quorl::CComponentDatabase& db, const std::string& component);

}  // namespace dravelin
