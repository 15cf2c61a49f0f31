#pragma once
// `dravelin learn`: learns a model from the records a source passes and stores it in the database.

#include "command_line.h"
#include "quorl/component_database.h"
#include "quorl/component_library.h"

namespace dravelin {

int learnModel(const quorl::ComponentLibrary& library, const CommandLine& cl,
               quorl::CComponentDatabase* database, const std::string& databaseRoot);

}  // namespace dravelin
